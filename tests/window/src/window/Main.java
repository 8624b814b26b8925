package window;

import java.awt.BorderLayout;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.io.File;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * Opens a window titled by its first argument and closes itself once the file named by its second
 * argument exists (the one who looks for the window makes it on seeing it), then ends the VM with
 * the status of its third argument. Nobody seeing the window within a minute ends it with 3.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        if (args.length != 3) {
            System.err.println("usage: window.Main TITLE SEEN-FILE STATUS");
            System.exit(2);
        }
        final String title = args[0];
        final File seen = new File(args[1]);
        final int status = Integer.parseInt(args[2]);
        SwingUtilities.invokeLater(() -> open(title, seen, status));
    }

    private static void open(String title, File seen, int status) {
        final JFrame frame = new JFrame(title);
        frame.setDefaultCloseOperation(JFrame.DO_NOTHING_ON_CLOSE);
        frame.getContentPane().add(new JLabel("Carrier window test", JLabel.CENTER), BorderLayout.CENTER);
        frame.setSize(320, 160);
        final long deadline = System.currentTimeMillis() + 60_000;
        frame.addWindowListener(new WindowAdapter() {
            @Override
            public void windowOpened(WindowEvent e) {
                System.out.println("opened: " + title);
                Timer poll = new Timer(100, tick -> {
                    final boolean wasSeen = seen.exists();
                    if (!wasSeen && System.currentTimeMillis() < deadline) return;
                    ((Timer) tick.getSource()).stop();
                    frame.dispose();
                    System.out.println(wasSeen ? "closed" : "nobody saw the window");
                    System.exit(wasSeen ? status : 3);
                });
                poll.start();
            }
        });
        frame.setVisible(true);
    }
}
