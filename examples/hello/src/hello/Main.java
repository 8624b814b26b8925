package hello;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;

/** The demo application: greets the people named on the command line, or the world. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws IOException {
        String who = args.length == 0 ? "world" : String.join(" ", args);
        System.out.println(greetingWord() + ", " + who + "!");
    }

    // The word comes from a resource so that the demo also shows resources served from the jar.
    private static String greetingWord() throws IOException {
        InputStream in = Main.class.getResourceAsStream("greeting.txt");
        if (in == null) {
            throw new IOException("resource hello/greeting.txt is missing from the application jar");
        }
        try {
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            byte[] buffer = new byte[256];
            for (int n; (n = in.read(buffer)) > 0;) {
                text.write(buffer, 0, n);
            }
            return new String(text.toByteArray(), StandardCharsets.UTF_8).trim();
        } finally {
            in.close();
        }
    }
}
