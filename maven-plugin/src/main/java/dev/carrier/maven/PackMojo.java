package dev.carrier.maven;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

import javax.inject.Inject;

import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;

/**
 * Packs the project's artifact and its runtime dependencies (compile and runtime scope, transitive,
 * in Maven's class-path order) into one executable per target with carrier-pack, writes each to the
 * build folder and attaches it to the project with the target as its classifier. An artifact that
 * spring-boot-maven-plugin has repackaged already holds its dependencies: it goes to carrier-pack as
 * the main jar, which lays it out for the application class loader.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE, requiresDependencyResolution = ResolutionScope.RUNTIME,
        threadSafe = true)
public class PackMojo extends AbstractMojo {

    /**
     * The kinds of executable to make, one file each: linux-x64, linux-arm64, windows-x64, windows-x86. Default:
     * the build host's kind.
     */
    @Parameter(property = "carrier.targets")
    private List<String> targets;

    /** The application's name, shown in messages and, on Windows, as the product name. */
    @Parameter(property = "carrier.name", defaultValue = "${project.name}")
    private String name;

    /** The class whose main method starts the application. Default: the Main-Class of the artifact's manifest. */
    @Parameter(property = "carrier.mainClass")
    private String mainClass;

    /**
     * How jars are packed unless a pattern below says otherwise: extracted (written to a temporary
     * folder at each start) or embedded (read in place inside the executable).
     */
    @Parameter(property = "carrier.layout", defaultValue = "extracted")
    private String layout;

    /** Dependencies to embed, as groupId[:artifactId[:version]] patterns with * for any text. */
    @Parameter
    private List<String> embedded;

    /** Dependencies to extract, as patterns; these win over the embedded patterns. */
    @Parameter
    private List<String> extracted;

    /** Windows: the icon file (.ico) of the executable. */
    @Parameter(property = "carrier.icon")
    private File icon;

    /**
     * Windows: the version in the file's properties. A version such as 1.4-SNAPSHOT is kept as it is
     * (the numbers 1.4.0.0); of others, such as 1.2.3.Final, the leading numbers are used.
     */
    @Parameter(property = "carrier.appVersion", defaultValue = "${project.version}")
    private String appVersion;

    /** Windows: the company named in the file's properties. Default: the project's organization. */
    @Parameter(property = "carrier.vendor", defaultValue = "${project.organization.name}")
    private String vendor;

    /** Windows: the file description. Default: the application's name. */
    @Parameter(property = "carrier.description")
    private String description;

    /** Windows: the copyright notice in the file's properties. */
    @Parameter(property = "carrier.copyright")
    private String copyright;

    /**
     * The oldest Java the application runs on. Default: the one its class files need, the newest
     * among the project's jar and its runtime dependencies (carrier-pack reads them).
     */
    @Parameter(property = "carrier.minJava")
    private String minJava;

    /** The newest Java the application runs on. */
    @Parameter(property = "carrier.maxJava")
    private String maxJava;

    /** Options for Java itself, such as -Xss2m, one each. */
    @Parameter
    private List<String> jvmOptions;

    /** jpackage's name for jvmOptions: options for Java itself, after those of jvmOptions. */
    @Parameter
    private List<String> javaOptions;

    /** Arguments the application gets when it is started without any. */
    @Parameter
    private List<String> arguments;

    /** Windows: a console program rather than a window program. */
    @Parameter(property = "carrier.console", defaultValue = "false")
    private boolean console;

    /** jpackage's name for console. */
    @Parameter(property = "carrier.winConsole", defaultValue = "false")
    private boolean winConsole;

    /** The page the launcher sends users to when no suitable Java is installed. */
    @Parameter(property = "carrier.downloadUrl")
    private String downloadUrl;

    /** Modules of a runtime to make with the JDK's jlink and carry in the executable, such as java.base. */
    @Parameter
    private List<String> jlink;

    /** Further options for jlink. */
    @Parameter(property = "carrier.jlinkOptions")
    private String jlinkOptions;

    /**
     * Windows targets: the Windows JDK whose jmods jlink makes their runtime of (the jlink of the
     * same feature version on the build host does the linking). Linux targets use the JDK that runs
     * the build.
     */
    @Parameter(property = "carrier.jlinkJdk")
    private File jlinkJdk;

    /** A Java runtime folder (a jlink image or a JDK) to carry in the executable. */
    @Parameter(property = "carrier.runtime")
    private File runtime;

    /** Windows: asInvoker, highestAvailable or requireAdministrator. */
    @Parameter(property = "carrier.executionLevel")
    private String executionLevel;

    /** Packs without checking that the main class is in the jars and has a main method. */
    @Parameter(property = "carrier.noCheck", defaultValue = "false")
    private boolean noCheck;

    /** Skips the goal. */
    @Parameter(property = "carrier.skip", defaultValue = "false")
    private boolean skip;

    /** Another carrier-pack program to run instead of the one the plugin carries. */
    @Parameter(property = "carrier.pack")
    private File carrierPack;

    /** Where the executables are written. */
    @Parameter(defaultValue = "${project.build.directory}", required = true)
    private File outputDirectory;

    /** The base of the executables' file names; the target and, on Windows, .exe follow. */
    @Parameter(defaultValue = "${project.build.finalName}", required = true)
    private String finalName;

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;


    private final MavenProjectHelper projectHelper;

    @Inject
    public PackMojo(MavenProjectHelper projectHelper) {
        this.projectHelper = projectHelper;
    }

    private static final Pattern TARGET_NAME = Pattern.compile("[A-Za-z0-9][A-Za-z0-9._-]*");

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("Skipping carrier:pack (carrier.skip)");
            return;
        }
        if ("pom".equals(project.getPackaging())) {
            getLog().info("Nothing to pack in a project of packaging pom");
            return;
        }
        List<String> kinds = targets();
        File artifactFile = project.getArtifact().getFile();
        if (artifactFile == null || !artifactFile.isFile()) {
            throw new MojoExecutionException("the project's jar has not been made yet: run carrier:pack in the package"
                    + " phase or later (mvn package)");
        }
        // A jar that spring-boot-maven-plugin repackaged holds its dependencies: carrier-pack lays it out.
        boolean springBoot = isSpringBootJar(artifactFile);
        String main = springBoot && (mainClass == null || mainClass.trim().isEmpty()) ? null : mainClass(artifactFile);
        List<String[]> common = commonOptions(main, artifactFile, springBoot);
        if (!outputDirectory.isDirectory() && !outputDirectory.mkdirs()) {
            throw new MojoExecutionException("cannot make the folder " + outputDirectory);
        }
        Map<String, String> environment = new HashMap<>();
        // jlink comes from JAVA_HOME: the JDK that runs Maven, unless the user named one.
        if (System.getenv("JAVA_HOME") == null) environment.put("JAVA_HOME", System.getProperty("java.home"));

        try (CarrierPack pack = CarrierPack.open(carrierPack, outputDirectory)) {
            packTargets(pack, kinds, common, environment);
        } catch (IOException e) {
            throw new MojoExecutionException("cannot write in " + outputDirectory + ": " + e.getMessage(), e);
        }
    }

    private void packTargets(CarrierPack pack, List<String> kinds, List<String[]> common, Map<String, String> environment)
            throws MojoExecutionException, MojoFailureException, IOException {
        for (String target : kinds) {
            boolean windows = target.startsWith("windows-");
            File out = new File(outputDirectory, finalName + "-" + target + (windows ? ".exe" : ""));
            List<String[]> options = new ArrayList<>();
            options.add(option("--target", target));
            options.addAll(common);
            if (windows) options.addAll(windowsOptions());
            options.add(option("--out", out.getPath()));
            String inputs = inputsOf(options);
            if (upToDate(out, inputs)) {
                getLog().info(out.getName() + " is up to date (" + target + ")");
                projectHelper.attachArtifact(project, windows ? "exe" : "bin", target, out);
                continue;
            }
            getLog().info("Packing " + out.getName() + " (" + target + ")");
            Files.deleteIfExists(inputsFile(out).toPath());
            CarrierPack.Result result = pack.run("build", options, environment, getLog());
            for (String line : result.output) getLog().info(line);
            for (String line : result.warnings) getLog().warn("carrier-pack " + target + ": " + inPluginTerms(line));
            for (String line : result.errors) getLog().error("carrier-pack " + target + ": " + inPluginTerms(line));
            if (result.status != 0 || !out.isFile()) {
                throw new MojoFailureException("carrier-pack could not make the " + target
                        + " executable (exit status " + result.status + "; see the errors above)");
            }
            Files.write(inputsFile(out).toPath(), inputs.getBytes(StandardCharsets.UTF_8));
            projectHelper.attachArtifact(project, windows ? "exe" : "bin", target, out);
        }
    }

    private List<String> targets() throws MojoExecutionException {
        List<String> kinds = new ArrayList<>();
        if (targets != null) {
            for (String entry : targets) {
                // -Dcarrier.targets=a,b gives one element with commas.
                for (String target : entry.split(",")) {
                    if (!target.trim().isEmpty()) kinds.add(target.trim());
                }
            }
        }
        if (kinds.isEmpty()) {
            String host = CarrierPack.hostKind();
            if (host == null) {
                throw new MojoExecutionException("no <targets> given, and this build host (" + CarrierPack.hostDescription()
                        + ") is not one: name the targets, such as linux-x64 or windows-x64");
            }
            kinds.add(host);
        }
        Set<String> seen = new HashSet<>();
        for (String target : kinds) {
            // The target becomes part of a file name and the classifier; carrier-pack judges the rest.
            if (!TARGET_NAME.matcher(target).matches()) {
                throw new MojoExecutionException("'" + target + "' is not a target name, such as linux-x64 or windows-x64");
            }
            if (!seen.add(target)) throw new MojoExecutionException("the target " + target + " is named twice");
        }
        return kinds;
    }

    private String mainClass(File artifactFile) throws MojoExecutionException {
        if (mainClass != null && !mainClass.trim().isEmpty()) return mainClass.trim();
        try (JarFile jar = new JarFile(artifactFile)) {
            Manifest manifest = jar.getManifest();
            String value = manifest == null ? null : manifest.getMainAttributes().getValue(Attributes.Name.MAIN_CLASS);
            if (value != null && !value.trim().isEmpty()) return value.trim();
        } catch (IOException e) {
            throw new MojoExecutionException("cannot read " + artifactFile + ": " + e.getMessage(), e);
        }
        throw new MojoExecutionException("no main class: set <mainClass> in the configuration of carrier-maven-plugin,"
                + " or a Main-Class in the manifest of " + artifactFile.getName());
    }

    private List<String[]> commonOptions(String main, File artifactFile, boolean springBoot) throws MojoExecutionException {
        List<String[]> options = new ArrayList<>();
        options.add(option("--name", name));
        if (main != null) options.add(option("--main", main));
        if (springBoot) {
            options.add(option("--main-jar", artifactFile.getPath()));
            options.add(option("--spring-boot-layout", springBootLayout()));
        } else {
            addClassPath(options, artifactFile);
        }
        if (minJava != null && !minJava.trim().isEmpty()) options.add(option("--min-java", minJava.trim()));
        if (noCheck) options.add(option("--no-check", null));
        if (maxJava != null && !maxJava.trim().isEmpty()) options.add(option("--max-java", maxJava.trim()));
        List<String> allJvmOptions = new ArrayList<>();
        if (jvmOptions != null) allJvmOptions.addAll(jvmOptions);
        if (javaOptions != null) allJvmOptions.addAll(javaOptions);
        for (String jvmOption : allJvmOptions) {
            if (jvmOption != null && !jvmOption.trim().isEmpty()) options.add(option("--jvm-option", jvmOption.trim()));
        }
        if (arguments != null) {
            for (String argument : arguments) {
                if (argument != null) options.add(option("--arguments", quotedArgument(argument)));
            }
        }
        if (downloadUrl != null && !downloadUrl.trim().isEmpty()) options.add(option("--download-url", downloadUrl.trim()));
        List<String> modules = new ArrayList<>();
        if (jlink != null) {
            for (String module : jlink) {
                for (String part : module.split(",")) {
                    if (!part.trim().isEmpty()) modules.add(part.trim());
                }
            }
        }
        if (!modules.isEmpty()) options.add(option("--jlink", String.join(",", modules)));
        if (jlinkOptions != null && !jlinkOptions.trim().isEmpty()) {
            options.add(option("--jlink-options", jlinkOptions.trim()));
        }
        if (runtime != null) options.add(option("--runtime", runtime.getPath()));
        return options;
    }

    /**
     * Whether the artifact is a Spring Boot executable jar (a Start-Class in its manifest, its classes
     * and libraries under BOOT-INF/).
     */
    private static boolean isSpringBootJar(File artifactFile) throws MojoExecutionException {
        try (JarFile jar = new JarFile(artifactFile)) {
            Manifest manifest = jar.getManifest();
            String start = manifest == null ? null : manifest.getMainAttributes().getValue("Start-Class");
            return start != null && !start.trim().isEmpty() && jar.stream().anyMatch(e -> e.getName().startsWith("BOOT-INF/"));
        } catch (IOException e) {
            throw new MojoExecutionException("cannot read " + artifactFile + ": " + e.getMessage(), e);
        }
    }

    /** The layout of a Spring Boot jar's parts: the jars extracted or embedded, as the layout says. */
    private String springBootLayout() throws MojoExecutionException {
        if ("extracted".equals(layout)) return "extract";
        if ("embedded".equals(layout)) return "embed";
        throw new MojoExecutionException("layout '" + layout + "' is neither extracted nor embedded");
    }

    /** carrier-pack's advice in the words of this plugin's configuration. */
    static String inPluginTerms(String line) {
        return line.replace("check --main, or pass --no-check", "check <mainClass>, or set <noCheck>true</noCheck>")
                .replace("or pass --no-check", "or set <noCheck>true</noCheck>");
    }

    /**
     * What an executable is made of: carrier-pack's options, each file they name (its content), and
     * the carrier-pack that packs. The same text as at the last packing, with the
     * executable still there, leaves it as it is.
     */
    private String inputsOf(List<String[]> options) {
        StringBuilder text = new StringBuilder();
        File tool = carrierPack;
        if (tool == null) {
            java.security.CodeSource source = PackMojo.class.getProtectionDomain().getCodeSource();
            if (source != null) tool = new File(source.getLocation().getPath());
        }
        List<String> files = new ArrayList<>();
        if (tool != null) files.add(tool.getPath());
        for (String[] option : options) {
            text.append(option[0]).append('\t').append(option[1]).append('\n');
            // The executable itself is what is made, not what it is made of.
            if (option[1] == null || option[0].equals("--out")) continue;
            int eq = option[1].indexOf('=');
            files.add(option[1]);
            if (eq > 0) files.add(option[1].substring(0, eq));
        }
        for (String path : files) {
            File file = new File(path);
            if (file.isFile()) {
                text.append(path).append('\t').append(digest(file)).append('\n');
            } else if (file.exists()) {
                text.append(path).append('\t').append(file.lastModified()).append('\n');
            }
        }
        return text.toString();
    }

    /** A file's SHA-256: a jar made again from the same classes is the same input. */
    private static String digest(File file) {
        try {
            byte[] hash = java.security.MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(file.toPath()));
            StringBuilder hex = new StringBuilder();
            for (byte b : hash) hex.append(String.format("%02x", b));
            return hex.toString();
        } catch (IOException | java.security.NoSuchAlgorithmException e) {
            return "unreadable";
        }
    }

    private static File inputsFile(File out) {
        return new File(out.getParentFile(), "." + out.getName() + ".inputs");
    }

    private static boolean upToDate(File out, String inputs) {
        if (!out.isFile() || !inputsFile(out).isFile()) return false;
        try {
            return new String(Files.readAllBytes(inputsFile(out).toPath()), StandardCharsets.UTF_8).equals(inputs);
        } catch (IOException e) {
            return false;
        }
    }

    /**
     * The project's jar first, then each runtime dependency in the order of Maven's runtime class
     * path, each extracted or embedded as the patterns say.
     */
    private void addClassPath(List<String[]> options, File artifactFile) throws MojoExecutionException {
        List<ArtifactPattern> embed = patterns(embedded);
        List<ArtifactPattern> extract = patterns(extracted);
        boolean embedByDefault;
        if ("embedded".equals(layout)) {
            embedByDefault = true;
        } else if ("extracted".equals(layout)) {
            embedByDefault = false;
        } else {
            throw new MojoExecutionException("layout '" + layout + "' is neither extracted nor embedded");
        }
        Set<String> destinations = new HashSet<>();
        Artifact own = project.getArtifact();
        addJar(options, destinations, artifactFile, artifactFile.getName(), own,
                embeds(own, embed, extract, embedByDefault));
        for (Artifact artifact : runtimeArtifacts()) {
            File file = artifact.getFile();
            if (file == null || !file.isFile()) {
                throw new MojoExecutionException("the dependency " + artifact.getId() + " is not a jar file (" + file
                        + "): run carrier:pack in the package phase or later");
            }
            String dest = "lib/" + file.getName();
            if (destinations.contains(CarrierPack.lower(dest))) dest = "lib/" + artifact.getGroupId() + "-" + file.getName();
            addJar(options, destinations, file, dest, artifact, embeds(artifact, embed, extract, embedByDefault));
        }
    }

    private void addJar(List<String[]> options, Set<String> destinations, File file, String dest, Artifact artifact,
            boolean embed) throws MojoExecutionException {
        if (embed) {
            options.add(option("--embed-jar", file.getPath()));
            getLog().debug("embedded: " + artifact.getId());
            return;
        }
        if (!destinations.add(CarrierPack.lower(dest))) {
            throw new MojoExecutionException("two jars of the class path would be written as " + dest);
        }
        options.add(option("--jar", file.getPath() + "=" + dest));
        getLog().debug("extracted: " + artifact.getId() + " as " + dest);
    }

    /** As MavenProject.getRuntimeClasspathElements() picks them, keeping the artifacts themselves. */
    private List<Artifact> runtimeArtifacts() {
        List<Artifact> result = new ArrayList<>();
        Set<Artifact> artifacts = project.getArtifacts();
        for (Artifact artifact : artifacts == null ? Collections.<Artifact>emptySet() : new LinkedHashSet<>(artifacts)) {
            if (!artifact.getArtifactHandler().isAddedToClasspath()) continue;
            if (Artifact.SCOPE_COMPILE.equals(artifact.getScope()) || Artifact.SCOPE_RUNTIME.equals(artifact.getScope())) {
                result.add(artifact);
            }
        }
        return result;
    }

    private static boolean embeds(Artifact artifact, List<ArtifactPattern> embed, List<ArtifactPattern> extract,
            boolean byDefault) {
        for (ArtifactPattern pattern : extract) {
            if (pattern.matches(artifact.getGroupId(), artifact.getArtifactId(), artifact.getVersion())) return false;
        }
        for (ArtifactPattern pattern : embed) {
            if (pattern.matches(artifact.getGroupId(), artifact.getArtifactId(), artifact.getVersion())) return true;
        }
        return byDefault;
    }

    private static List<ArtifactPattern> patterns(List<String> texts) throws MojoExecutionException {
        List<ArtifactPattern> result = new ArrayList<>();
        if (texts == null) return result;
        for (String text : texts) {
            if (text == null) continue;
            try {
                result.add(new ArtifactPattern(text));
            } catch (IllegalArgumentException e) {
                throw new MojoExecutionException(e.getMessage(), e);
            }
        }
        return result;
    }

    private List<String[]> windowsOptions() {
        List<String[]> options = new ArrayList<>();
        if (icon != null) options.add(option("--icon", icon.getPath()));
        String version = versionForResource(appVersion);
        if (version != null) {
            options.add(option("--app-version", version));
        } else if (appVersion != null && !appVersion.trim().isEmpty()) {
            getLog().warn("appVersion '" + appVersion + "' starts with no version number; the executable's"
                    + " properties show none");
        }
        if (vendor != null && !vendor.trim().isEmpty()) options.add(option("--vendor", vendor.trim()));
        if (description != null && !description.trim().isEmpty()) options.add(option("--description", description.trim()));
        if (copyright != null && !copyright.trim().isEmpty()) options.add(option("--copyright", copyright.trim()));
        if (console || winConsole) options.add(option("--console", null));
        if (jlinkJdk != null && jlink != null && !jlink.isEmpty()) options.add(option("--jlink-jdk", jlinkJdk.getPath()));
        if (executionLevel != null && !executionLevel.trim().isEmpty()) {
            options.add(option("--execution-level", executionLevel.trim()));
        }
        return options;
    }

    private static final Pattern LEADING_VERSION = Pattern.compile("[vV]?(\\d{1,5}(?:\\.\\d{1,5}){0,3})(?!\\d)(.*)");

    /**
     * A version carrier-pack takes for the version resource, from any Maven version: as it is when it
     * is one to four numbers with an optional -label or +label (1.4-SNAPSHOT, v2.0.1+build7), else its
     * leading numbers (1.2.3.Final gives 1.2.3, 1.2.3.4.5 gives 1.2.3.4); null when it starts with no
     * number or a number is above 65535.
     */
    static String versionForResource(String version) {
        if (version == null) return null;
        String text = version.trim();
        Matcher matcher = LEADING_VERSION.matcher(text);
        if (!matcher.matches()) return null;
        for (String part : matcher.group(1).split("\\.")) {
            if (Integer.parseInt(part) > 65535) return null;
        }
        String rest = matcher.group(2);
        boolean label = rest.length() > 1 && (rest.charAt(0) == '-' || rest.charAt(0) == '+');
        return rest.isEmpty() || label ? text : matcher.group(1);
    }

    /**
     * One argument as carrier-pack's --arguments reads it (split at blanks, quotes keep them): the
     * whole argument in double quotes, each double quote of its own in single quotes.
     */
    static String quotedArgument(String argument) {
        return "\"" + argument.replace("\"", "\"'\"'\"") + "\"";
    }

    private static String[] option(String name, String value) {
        return new String[] {name, value};
    }
}
