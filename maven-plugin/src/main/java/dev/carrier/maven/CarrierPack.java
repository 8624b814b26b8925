package dev.carrier.maven;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.logging.Log;

/**
 * The carrier-pack program the plugin runs: one the user names, or the one this jar carries for
 * the build host, copied into a folder of its own for as long as the goal runs.
 */
final class CarrierPack implements AutoCloseable {
    private static final String RESOURCES = "/dev/carrier/maven/bin/";
    private static final String ERROR_PREFIX = "carrier-pack: ";
    private static final String WARNING_PREFIX = "carrier-pack: warning: ";

    private File program;
    private Path workDir;
    // For the carried program: where it goes when the temporary folder lets nothing run (a file
    // system mounted noexec); null once it is there, or for a program the user named.
    private File fallbackParent;

    private CarrierPack(File program, Path workDir, File fallbackParent) {
        this.program = program;
        this.workDir = workDir;
        this.fallbackParent = fallbackParent;
    }

    /** The build host's kind as carrier-pack names targets, or null for a host it has no binary for. */
    static String hostKind() {
        String os = System.getProperty("os.name", "");
        String arch = System.getProperty("os.arch", "");
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        boolean arm64 = arch.equals("aarch64") || arch.equals("arm64");
        if (x64 && os.startsWith("Windows")) return "windows-x64";
        if (x64 && os.equals("Linux")) return "linux-x64";
        if (arm64 && os.equals("Linux")) return "linux-arm64";
        return null;
    }

    static String hostDescription() {
        return System.getProperty("os.name", "?") + " " + System.getProperty("os.arch", "?");
    }

    /**
     * The program named by the user, or the carried one for this host (copied into a private folder
     * of the temporary folder, or of fallbackParent, the build's own folder, where the temporary
     * folder lets nothing run).
     */
    static CarrierPack open(File named, File fallbackParent) throws MojoExecutionException {
        Path workDir;
        try {
            // On POSIX systems the folder is made readable by its owner only.
            workDir = Files.createTempDirectory("carrier-maven-");
        } catch (IOException e) {
            throw new MojoExecutionException("cannot make a temporary folder for carrier-pack: " + e.getMessage(), e);
        }
        if (named != null) {
            if (!named.isFile()) {
                deleteTree(workDir);
                throw new MojoExecutionException("carrierPack '" + named + "' is not a file");
            }
            return new CarrierPack(named, workDir, null);
        }
        return new CarrierPack(copyCarried(workDir), workDir, fallbackParent);
    }

    /** The carried carrier-pack for this host, copied into workDir and made executable. */
    private static File copyCarried(Path workDir) throws MojoExecutionException {
        try {
            String host = hostKind();
            if (host == null) {
                throw new MojoExecutionException("carrier-maven-plugin carries carrier-pack for linux-x64, linux-arm64 and windows-x64"
                        + " build hosts; this host is " + hostDescription()
                        + ": build carrier-pack for it and name it with <carrierPack>");
            }
            String fileName = host.startsWith("windows-") ? "carrier-pack.exe" : "carrier-pack";
            File program = workDir.resolve(fileName).toFile();
            try (InputStream in = CarrierPack.class.getResourceAsStream(RESOURCES + host + "/" + fileName)) {
                if (in == null) {
                    throw new MojoExecutionException("this carrier-maven-plugin jar was built without carrier-pack for "
                            + host + " (" + hostDescription() + "); name one with <carrierPack>");
                }
                Files.copy(in, program.toPath(), StandardCopyOption.REPLACE_EXISTING);
            }
            if (!program.setExecutable(true, true)) {
                throw new MojoExecutionException("cannot make " + program + " executable");
            }
            return program;
        } catch (IOException e) {
            deleteTree(workDir);
            throw new MojoExecutionException("cannot copy carrier-pack out of the plugin: " + e.getMessage(), e);
        } catch (MojoExecutionException e) {
            deleteTree(workDir);
            throw e;
        }
    }

    File program() {
        return program;
    }

    /** What one run of carrier-pack printed, by kind, and how it ended. */
    static final class Result {
        final int status;
        final List<String> errors = new ArrayList<>();
        final List<String> warnings = new ArrayList<>();
        final List<String> output = new ArrayList<>();

        Result(int status) {
            this.status = status;
        }
    }

    /**
     * Runs carrier-pack with its options in an @file (no command-line length limit, no quoting rules
     * of the host's shell). Each option is a name and a value, or a name alone (value null).
     */
    Result run(String command, List<String[]> options, Map<String, String> environment, Log log)
            throws MojoExecutionException {
        File argFile = workDir.resolve("options").toFile();
        StringBuilder text = new StringBuilder();
        for (String[] option : options) {
            text.append(option[0]);
            if (option[1] != null) {
                if (option[1].indexOf('\n') >= 0 || option[1].indexOf('\r') >= 0) {
                    throw new MojoExecutionException("the value of " + option[0] + " holds a line break: '" + option[1] + "'");
                }
                // One pair of quotes is taken off; spaces inside them are kept.
                text.append(" \"").append(option[1]).append('"');
            }
            text.append('\n');
        }
        File out = workDir.resolve("stdout").toFile();
        File err = workDir.resolve("stderr").toFile();
        try {
            Files.write(argFile.toPath(), text.toString().getBytes(StandardCharsets.UTF_8));
            if (log.isDebugEnabled()) {
                log.debug(program + " " + command + " @" + argFile + ":\n" + text);
            }
            ProcessBuilder builder = new ProcessBuilder(program.getPath(), command, "@" + argFile.getPath());
            builder.environment().putAll(environment);
            builder.redirectOutput(out).redirectError(err).redirectInput(ProcessBuilder.Redirect.from(nullDevice()));
            Process process;
            try {
                process = builder.start();
            } catch (IOException e) {
                if (fallbackParent == null || !deniedToRun(e)) throw e;
                // A temporary folder on a file system mounted noexec: the carried program moves
                // to a folder of the build's own, and runs from there.
                moveToFallback(log, e);
                return run(command, options, environment, log);
            }
            Result result = new Result(process.waitFor());
            result.output.addAll(lines(out));
            for (String line : lines(err)) {
                if (line.startsWith(WARNING_PREFIX)) {
                    result.warnings.add(line.substring(WARNING_PREFIX.length()));
                } else if (line.startsWith(ERROR_PREFIX)) {
                    result.errors.add(line.substring(ERROR_PREFIX.length()));
                } else if (!line.isEmpty()) {
                    result.errors.add(line);
                }
            }
            return result;
        } catch (IOException e) {
            throw new MojoExecutionException("cannot run " + program + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("interrupted while carrier-pack ran", e);
        }
    }

    private static boolean deniedToRun(IOException e) {
        String message = String.valueOf(e.getMessage());
        return message.contains("error=13") || message.contains("Permission denied");
    }

    private void moveToFallback(Log log, IOException denied) throws MojoExecutionException {
        File parent = fallbackParent;
        fallbackParent = null;
        Path dir;
        try {
            Files.createDirectories(parent.toPath());
            dir = Files.createTempDirectory(parent.toPath(), "carrier-maven-");
        } catch (IOException e) {
            throw new MojoExecutionException("cannot run " + program + " (" + denied.getMessage()
                    + "): the temporary folder lets no program run (mounted noexec?), and no folder could be made in "
                    + parent + ": " + e.getMessage() + "; set java.io.tmpdir (MAVEN_OPTS) to a folder that lets"
                    + " programs run, or name a carrier-pack with <carrierPack>", e);
        }
        log.debug("carrier-pack cannot run from " + workDir + " (" + denied.getMessage() + "); running it from " + dir);
        deleteTree(workDir);
        workDir = dir;
        program = copyCarried(dir);
    }

    private static File nullDevice() {
        return new File(System.getProperty("os.name", "").startsWith("Windows") ? "NUL" : "/dev/null");
    }

    private static List<String> lines(File file) throws IOException {
        if (!file.isFile()) return Collections.emptyList();
        List<String> lines = new ArrayList<>();
        for (String line : new String(Files.readAllBytes(file.toPath()), StandardCharsets.UTF_8).split("\n")) {
            String trimmed = line.endsWith("\r") ? line.substring(0, line.length() - 1) : line;
            if (!trimmed.trim().isEmpty()) lines.add(trimmed);
        }
        return lines;
    }

    @Override
    public void close() {
        deleteTree(workDir);
    }

    private static void deleteTree(Path dir) {
        File[] children = dir.toFile().listFiles();
        if (children != null) {
            for (File child : children) {
                if (child.isDirectory()) {
                    deleteTree(child.toPath());
                } else if (!child.delete()) {
                    child.deleteOnExit();
                }
            }
        }
        if (!dir.toFile().delete()) dir.toFile().deleteOnExit();
    }

    static String lower(String text) {
        return text.toLowerCase(Locale.ROOT);
    }
}
