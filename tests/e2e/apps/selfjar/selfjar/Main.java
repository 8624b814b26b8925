package selfjar;

import java.io.File;
import java.util.jar.JarFile;

/** Opens the jar it was loaded from, found through its code source, and counts its entries. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        File jar = new File(Main.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        try (JarFile file = new JarFile(jar)) {
            System.out.println("own jar entries: " + file.size());
        }
    }
}
