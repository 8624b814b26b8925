package folders;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Prints how a class loader answers folder look-ups, one line per name and method: the URLs found
 * (without the part that names the jar), what reading each gives, and what reading y.txt and x.txt
 * relative to it gives, as a plug-in registry would.
 *
 *   folders.Main           the system class loader
 *   folders.Main jdk JARS  the JDK's own URLClassLoader over JARS
 *
 * findResource and findResources are asked only of a URLClassLoader.
 */
public final class Main {
    private static final String[] NAMES = {
        "fold", "fold/", "fold/exp", "fold/exp/", "fold/exp/sub", "fold/exp/sub/", "fold/exp/sub/y.txt",
        "fold/exp/sub/y.txt/", "fold/imp", "fold/imp/", "fold/imp/sub", "fold/imp/sub/", "fold/imp/sub/x.txt",
        "fold/shared", "fold/shared/", "fold/none", "fold/none/", "fold//exp", "/fold/exp",
    };

    private Main() {
    }

    public static void main(String[] args) throws Exception {
        ClassLoader loader = ClassLoader.getSystemClassLoader();
        if (args.length > 0 && args[0].equals("jdk")) {
            URL[] urls = new URL[args.length - 1];
            for (int i = 1; i < args.length; i++) {
                urls[i - 1] = new File(args[i]).toURI().toURL();
            }
            loader = new URLClassLoader(urls, null);
        }
        for (String name : NAMES) {
            String shown = "'" + name + "'";
            System.out.println("getResource " + shown + ": " + describe(loader.getResource(name)));
            System.out.println("getResources " + shown + ": " + describe(Collections.list(loader.getResources(name))));
            if (loader instanceof URLClassLoader) {
                URLClassLoader urlLoader = (URLClassLoader) loader;
                System.out.println("findResource " + shown + ": " + describe(urlLoader.findResource(name)));
                System.out.println("findResources " + shown + ": "
                        + describe(Collections.list(urlLoader.findResources(name))));
            }
        }
    }

    private static String describe(List<URL> urls) {
        List<String> all = new ArrayList<String>();
        for (URL url : urls) {
            all.add(describe(url));
        }
        return all.toString();
    }

    private static String describe(URL url) {
        if (url == null) {
            return "none";
        }
        return inJar(url.toString()) + " {" + read(url) + "} y.txt {" + relative(url, "y.txt") + "} x.txt {"
                + relative(url, "x.txt") + "}";
    }

    /** The URL without its jar: what follows "!/" in a jar: URL, or the offset in a carried jar's. */
    private static String inJar(String url) {
        int bang = url.indexOf("!/");
        if (bang >= 0) {
            return url.substring(bang + 2);
        }
        if (url.startsWith("trovalin:/")) {
            return url.substring(url.indexOf('/', "trovalin:/".length()) + 1);
        }
        return url;
    }

    private static String relative(URL base, String name) {
        try {
            URL url = new URL(base, name);
            return inJar(url.toString()) + " " + read(url);
        } catch (IOException e) {
            return e.getClass().getSimpleName();
        }
    }

    private static String read(URL url) {
        try (InputStream in = url.openStream()) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] buffer = new byte[4096];
            for (int n; (n = in.read(buffer)) > 0;) {
                bytes.write(buffer, 0, n);
            }
            return "read " + bytes.size() + " bytes: " + new String(bytes.toByteArray(), StandardCharsets.UTF_8).trim();
        } catch (IOException e) {
            return e.getClass().getSimpleName();
        }
    }
}
