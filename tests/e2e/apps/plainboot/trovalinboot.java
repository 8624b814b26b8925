import java.lang.reflect.Method;
import java.util.Arrays;

/**
 * A boot class that keeps the launcher's boot contract the way any ordinary class would: it finds
 * the main class named by the Vars text through its own loader, with Class.forName(name), and
 * calls main with the user's arguments.
 */
public final class trovalinboot {
    private trovalinboot() {
    }

    public static String boot(String[] a) throws Exception {
        String main = null;
        for (String line : a[3].split("\n")) {
            if (line.startsWith("main=")) {
                main = line.substring("main=".length()).trim();
            }
        }
        Class<?> mainClass = Class.forName(main);
        Method method = mainClass.getMethod("main", String[].class);
        method.invoke(null, (Object) Arrays.copyOfRange(a, 5, a.length));
        return null;
    }
}
