package loader;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.ServiceLoader;

/**
 * Prints how the class path looks from inside: which of several jars serves a name first, every
 * jar that holds it, resources read back through URLs that went through strings, the service
 * providers found, the system class loader and the package version. Everything it prints is the
 * same under `java -cp` and packed, whatever the layout; only "frames" shows the launcher.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("frames")) {
            StackTraceElement[] frames = new Throwable().getStackTrace();
            for (int i = 1; i < frames.length; i++) {
                System.out.println("below main: " + frames[i].getClassName() + "." + frames[i].getMethodName());
            }
            return;
        }
        ClassLoader system = ClassLoader.getSystemClassLoader();
        System.out.println("first which.txt: " + read(Main.class.getResource("/which.txt")));
        List<String> all = new ArrayList<String>();
        for (URL url : Collections.list(system.getResources("which.txt"))) {
            all.add(read(url));
        }
        System.out.println("every which.txt: " + all);
        System.out.println("shared.Which: " + Class.forName("shared.Which").getMethod("name").invoke(null));
        System.out.println("through Class-Path: " + Class.forName("extra.Extra").getMethod("name").invoke(null));
        System.out.println("class of two jars: " + Class.forName("both.Twice").getMethod("name").invoke(null));
        System.out.println("multi-release resource: " + read(system.getResource("mr.txt")));
        System.out.println("multi-release class: " + Class.forName("mr.Version").getMethod("name").invoke(null));

        for (String name : new String[] { "which.txt", "dir/with space.txt", "mr.txt", "shared/Which.class" }) {
            System.out.println("round trip " + name + ": " + roundTrip(system.getResource(name)));
        }
        URL base = Main.class.getResource("/dir/base.txt");
        System.out.println("relative: " + read(new URL(base, "sibling.txt")) + " "
                + read(new URL(base, "with%20space.txt")));

        List<String> providers = new ArrayList<String>();
        for (Service service : ServiceLoader.load(Service.class)) {
            providers.add(service.name());
        }
        System.out.println("providers: " + providers);
        final boolean[] sameInThread = new boolean[1];
        Thread thread = new Thread(new Runnable() {
            @Override
            public void run() {
                sameInThread[0] = Thread.currentThread().getContextClassLoader() == Main.class.getClassLoader();
            }
        });
        thread.start();
        thread.join();
        System.out.println("system loader serves main: " + (system == Main.class.getClassLoader()));
        System.out.println("same loader for shared.Which: "
                + (Class.forName("shared.Which").getClassLoader() == Main.class.getClassLoader()));
        System.out.println("context loader of a new thread: " + sameInThread[0]);
        System.out.println("package version: " + Main.class.getPackage().getImplementationVersion() + " "
                + Main.class.getPackage().getImplementationTitle());
        System.out.println("class path names something: " + !System.getProperty("java.class.path").isEmpty());
        // Where the test asks for it: the class path itself, which names folders of the run.
        if (Boolean.getBoolean("loader.showClassPath")) {
            System.out.println("java.class.path: " + System.getProperty("java.class.path"));
        }
    }

    /** The content read four ways: the URL, its string, its URI, and its string in another thread. */
    private static String roundTrip(final URL url) throws Exception {
        final String[] inThread = new String[1];
        Thread thread = new Thread(new Runnable() {
            @Override
            public void run() {
                try {
                    Thread.currentThread().setContextClassLoader(null);
                    inThread[0] = read(new URL(url.toExternalForm()));
                } catch (Exception e) {
                    inThread[0] = e.toString();
                }
            }
        });
        thread.start();
        thread.join();
        String direct = read(url);
        List<String> seen = new ArrayList<String>();
        seen.add(direct);
        seen.add(read(new URL(url.toExternalForm())));
        seen.add(read(url.toURI().toURL()));
        seen.add(inThread[0]);
        return seen.equals(Collections.nCopies(4, direct)) ? "same " + direct.length() + " chars" : seen.toString();
    }

    private static String read(URL url) throws IOException {
        InputStream in = url.openStream();
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[4096];
            for (int n; (n = in.read(buffer)) > 0;) {
                out.write(buffer, 0, n);
            }
            return new String(out.toByteArray(), StandardCharsets.UTF_8).trim();
        } finally {
            in.close();
        }
    }
}
