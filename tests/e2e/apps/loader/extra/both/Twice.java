package both;

/** In the main jar and in the jar its Class-Path names: the first on the class path is found. */
public final class Twice {
    private Twice() {
    }

    public static String name() {
        return "extra";
    }
}
