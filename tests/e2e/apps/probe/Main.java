package probe;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/**
 * A small application for the end-to-end tests with a real Java VM. The first argument picks what
 * it does; every line it prints goes to standard output.
 *
 *   args A...          one line "arg=[A]" per further argument, after "argc=N"
 *   exit N             System.exit(N)
 *   linger MARKER      main returns at once; a non-daemon thread prints and writes MARKER later
 *   throw              an exception escapes main
 *   heap               Runtime.maxMemory() in MiB
 *   props              the system properties x.y and z
 *   codepoints A...    one line "cp=[...]" per further argument: its code points in hex
 *   oom                allocates until the heap is exhausted, and lets the error escape main
 *   vmview A...        the VM's view of its command line: sun.java.command and the input arguments
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 ? args[0] : "";
        if (mode.equals("args")) {
            System.out.println("argc=" + (args.length - 1));
            for (int i = 1; i < args.length; i++) {
                System.out.println("arg=[" + args[i] + "]");
            }
        } else if (mode.equals("exit")) {
            System.out.println("exiting with " + args[1]);
            System.exit(Integer.parseInt(args[1]));
        } else if (mode.equals("linger")) {
            linger(args[1]);
        } else if (mode.equals("throw")) {
            throw new IllegalStateException("thrown out of main");
        } else if (mode.equals("heap")) {
            System.out.println("maxMemoryMiB=" + Runtime.getRuntime().maxMemory() / (1024 * 1024));
        } else if (mode.equals("codepoints")) {
            for (int i = 1; i < args.length; i++) {
                StringBuilder line = new StringBuilder("cp=[");
                args[i].codePoints().forEach(c -> line.append(line.length() > 4 ? " " : "").append(Integer.toHexString(c)));
                System.out.println(line.append("]"));
            }
        } else if (mode.equals("props")) {
            System.out.println("x.y=[" + System.getProperty("x.y") + "]");
            System.out.println("z=[" + System.getProperty("z") + "]");
        } else if (mode.equals("vmview")) {
            System.out.println("sun.java.command=[" + System.getProperty("sun.java.command") + "]");
            for (String argument : java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()) {
                System.out.println("input=[" + argument + "]");
            }
        } else if (mode.equals("oom")) {
            java.util.List<long[]> hoard = new java.util.ArrayList<long[]>();
            for (;;) {
                hoard.add(new long[1 << 20]);
            }
        } else {
            System.out.println("unknown mode '" + mode + "'");
            System.exit(2);
        }
    }

    // The thread outlives main by far, so a launcher that does not wait for it ends first and the
    // marker never appears.
    private static void linger(final String marker) {
        Thread worker = new Thread(new Runnable() {
            @Override
            public void run() {
                try {
                    Thread.sleep(1500);
                    System.out.println("thread done");
                    OutputStream out = new FileOutputStream(marker);
                    try {
                        out.write("written by the thread".getBytes(StandardCharsets.UTF_8));
                    } finally {
                        out.close();
                    }
                } catch (InterruptedException | IOException e) {
                    throw new IllegalStateException(e);
                }
            }
        }, "lingering worker");
        worker.setDaemon(false);
        worker.start();
        System.out.println("main done");
    }
}
