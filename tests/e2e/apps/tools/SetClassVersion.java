import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Build step: copies a class file with its major version replaced (usage: IN OUT MAJOR). */
public final class SetClassVersion {
    private SetClassVersion() {
    }

    public static void main(String[] args) throws IOException {
        byte[] bytes = Files.readAllBytes(Paths.get(args[0]));
        if (bytes.length < 8 || (bytes[0] & 0xFF) != 0xCA || (bytes[1] & 0xFF) != 0xFE) {
            throw new IOException(args[0] + " is no class file");
        }
        int major = Integer.parseInt(args[2]);
        bytes[6] = (byte) (major >> 8);
        bytes[7] = (byte) major;
        Path out = Paths.get(args[1]);
        Files.createDirectories(out.toAbsolutePath().getParent());
        Files.write(out, bytes);
    }
}
