package newer;

/** Compiled like the others, then marked as made for a Java release that does not exist yet. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        System.out.println("a runtime older than this class should never get here");
    }
}
