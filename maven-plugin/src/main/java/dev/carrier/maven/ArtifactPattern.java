package dev.carrier.maven;

import java.util.regex.Pattern;

/**
 * A dependency pattern as Maven users write them elsewhere: {@code groupId[:artifactId[:version]]},
 * each part with {@code *} standing for any run of characters; parts left out match everything.
 */
final class ArtifactPattern {
    private final String text;
    private final Pattern[] parts;

    ArtifactPattern(String text) {
        this.text = text.trim();
        String[] split = this.text.split(":", -1);
        if (this.text.isEmpty() || split.length > 3) {
            throw new IllegalArgumentException(
                    "'" + text + "' is not a dependency pattern: write groupId[:artifactId[:version]], with * for any text");
        }
        parts = new Pattern[split.length];
        for (int i = 0; i < split.length; i++) {
            StringBuilder regex = new StringBuilder();
            String[] literals = split[i].split("\\*", -1);
            for (int j = 0; j < literals.length; j++) {
                if (j > 0) regex.append(".*");
                regex.append(Pattern.quote(literals[j]));
            }
            parts[i] = Pattern.compile(regex.toString());
        }
    }

    boolean matches(String groupId, String artifactId, String version) {
        String[] values = {groupId, artifactId, version};
        for (int i = 0; i < parts.length; i++) {
            if (!parts[i].matcher(values[i] == null ? "" : values[i]).matches()) return false;
        }
        return true;
    }

    @Override
    public String toString() {
        return text;
    }
}
