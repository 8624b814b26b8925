import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.net.URLStreamHandler;
import java.nio.charset.StandardCharsets;
import java.security.CodeSigner;
import java.security.CodeSource;
import java.security.PermissionCollection;
import java.security.Permissions;
import java.security.cert.Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;

/**
 * Starts the packaged application inside the VM that the launcher created, and serves its class path.
 *
 * The launcher calls {@link #boot} with: the mode letters ("R"; "D" added for debug output, "M" when
 * the launcher calls main itself once boot has found it), the executable's path, the temporary
 * folder, the whole Vars text, the list of file offsets of the headers of the sections that carry
 * jars (",off1,off2" or ""), and the user's arguments.
 *
 * When the package carries jars and asks for it (Vars key "sysloader"), the launcher makes an
 * instance of this class, built through the public constructor with the VM's application loader,
 * the system class loader once the VM has started (what the VM itself does for
 * java.system.class.loader, which would cost it its archived module graph), and boot then fills it
 * with the whole class path in its given order: the folders and extracted jars of java.class.path
 * and the jars carried in the executable, which are read where they lie, without extraction. So the
 * application sees one loader, as under `java -cp`: getSystemClassLoader(), the context loader of
 * every thread, ServiceLoader and DriverManager all find every class. Without that key (a package
 * made before) the carried jars are served by a loader of their own below the system one.
 *
 * The package carries exactly one boot class file, so this class must never grow nested, local or
 * anonymous classes. The two small classes that resource URLs of carried jars need (a URL handler
 * and its connection) are assembled at run time instead.
 */
public final class trovalinboot extends URLClassLoader {
    static {
        registerAsParallelCapable();
    }

    // Resource URLs of carried jars: trovalin:/<section offset>/<entry name, %-encoded>. The JDK
    // finds the handler of a URL parsed from text as <prefix>.trovalin.Handler through the system
    // class loader, which is this class when it serves the application.
    private static final String PROTOCOL = "trovalin";
    private static final String HANDLER_PREFIX = "trovalinboot";
    private static final String HANDLER_CLASS = HANDLER_PREFIX + "." + PROTOCOL + ".Handler";
    private static final String CONNECTION_CLASS = HANDLER_PREFIX + "." + PROTOCOL + ".Connection";
    private static final String HANDLER_PROPERTY = "java.protocol.handler.pkgs";

    private static final int SECTION_HEADER_SIZE = 32;
    private static final int SECTION_LENGTH_AT = 24;

    private static final int ZIP_END_SIG = 0x06054b50;
    private static final int ZIP_CEN_SIG = 0x02014b50;
    private static final int ZIP_LOC_SIG = 0x04034b50;
    private static final int ZIP_END_SIZE = 22;
    private static final int ZIP_CEN_SIZE = 46;
    private static final int ZIP_LOC_SIZE = 30;
    private static final int STORED = 0;
    private static final int DEFLATED = 8;

    // Index slots of a carried jar's entry: compression method, compressed size, size, local header offset.
    private static final int E_METHOD = 0;
    private static final int E_CSIZE = 1;
    private static final int E_SIZE = 2;
    private static final int E_LOCAL = 3;

    // A class path element is an Object[] with these slots; the kinds say which slots are used.
    private static final int S_KIND = 0;      // Integer: FOLDER, JAR or CARRIED
    private static final int S_FILE = 1;      // File: the folder, the jar file, or the executable
    private static final int S_URL = 2;       // URL: the code source location, base of Class-Path
    private static final int S_SOURCE = 3;    // CodeSource of unsigned classes
    private static final int S_OPEN = 4;      // Boolean: opened (jar read, Class-Path followed)
    private static final int S_JAR = 5;       // JarFile of an extracted jar
    private static final int S_ZIP = 6;       // long[] { start, size }: where a carried jar lies in the executable
    private static final int S_INDEX = 7;     // Object[]: a carried jar's directory (see indexZip)
    private static final int S_OFFSET = 8;    // Long: a carried jar's section header offset
    private static final int S_MANIFEST = 9;  // Manifest or null
    private static final int S_VERSIONED = 10; // Map<String, String>: multi-release name to real name, or null
    private static final int SLOTS = 11;

    private static final int FOLDER = 0;
    private static final int JAR = 1;
    private static final int CARRIED = 2;

    // Opcodes and access flags of the assembled helper classes.
    private static final int ALOAD_0 = 0x2a;
    private static final int ALOAD_1 = 0x2b;
    private static final int DUP = 0x59;
    private static final int NEW = 0xbb;
    private static final int INVOKEVIRTUAL = 0xb6;
    private static final int INVOKESPECIAL = 0xb7;
    private static final int INVOKESTATIC = 0xb8;
    private static final int LRETURN = 0xad;
    private static final int ARETURN = 0xb0;
    private static final int RETURN = 0xb1;
    private static final int ACC_PUBLIC = 0x0001;
    private static final int ACC_PROTECTED = 0x0004;
    private static final int ACC_FINAL = 0x0010;
    private static final int ACC_SUPER = 0x0020;
    private static final int CONSTANT_UTF8 = 1;
    private static final int CONSTANT_CLASS = 7;
    private static final int CONSTANT_METHODREF = 10;
    private static final int CONSTANT_NAME_AND_TYPE = 12;
    private static final int CLASS_VERSION_8 = 52;

    // What boot leaves for a launcher that calls main itself (mode letter M).
    private static Class<?> launchClass;
    private static Method launchMethod;
    private static String[] launchArgs;

    // The loader that serves the carried jars, which resource URLs name by section offset.
    private static volatile trovalinboot application;

    // The class path in search order; Class-Path elements join behind their jar when it is opened.
    private final List<Object[]> path = new ArrayList<Object[]>();
    private final Set<String> known = new HashSet<String>();
    private volatile boolean helpersDefined;
    private volatile URLStreamHandler handler;
    private RandomAccessFile exeFile;
    private boolean debug;
    private int feature = 8;

    /** The constructor of the system class loader, given the VM's application loader. */
    public trovalinboot(ClassLoader parent) {
        // Every class of the class path is served here, above the VM's application loader, so
        // that no application class lands in a loader that sees only half of the class path.
        this(parent != null ? parent.getParent() : null, true);
    }

    private trovalinboot(ClassLoader parent, boolean unused) {
        super(new URL[0], parent);
    }

    // ---------------------------------------------------------------------------------------
    // The boot call

    public static String boot(String[] a) {
        String mode = arg(a, 0);
        String exe = arg(a, 1);
        String vars = arg(a, 3);
        String zList = arg(a, 4);
        boolean debug = mode.indexOf('D') >= 0;
        String[] userArgs = a != null && a.length > 5 ? Arrays.copyOfRange(a, 5, a.length) : new String[0];

        String mainName = varValue(vars, "main");
        if (mainName == null || mainName.trim().isEmpty()) {
            return "51: The package names no main class (Vars key 'main' is missing)";
        }
        mainName = mainName.trim().replace('/', '.');
        if (debug) {
            debugLine("trovalinboot.main=" + mainName);
            debugLine("trovalinboot.temp=" + arg(a, 2));
            debugLine("trovalinboot.zlist=" + zList);
            debugLine("trovalinboot.args=" + userArgs.length);
        }

        ClassLoader system = ClassLoader.getSystemClassLoader();
        boolean asSystem = system != null && system.getClass() == trovalinboot.class;
        long[] offsets;
        try {
            offsets = parseOffsets(zList);
        } catch (NumberFormatException e) {
            return "92: The application archive inside the executable cannot be read\r\n\r\n\t"
                    + "bad section offset list '" + zList + "'";
        }
        // Without carried jars the VM's own application loader already serves the whole class path.
        ClassLoader loader = system;
        if (asSystem || offsets.length > 0) {
            trovalinboot served = asSystem ? (trovalinboot) system : new trovalinboot(system, false);
            try {
                served.setUp(new File(exe), vars, offsets, asSystem, debug);
            } catch (IOException e) {
                return "92: The application archive inside the executable cannot be read\r\n\r\n\t"
                        + exe + ": " + e.getMessage();
            }
            if (!asSystem) {
                Thread.currentThread().setContextClassLoader(served);
            }
            loader = served;
        }

        Class<?> mainClass;
        Method main;
        try {
            mainClass = Class.forName(mainName, false, loader);
            main = mainClass.getMethod("main", String[].class);
        } catch (ClassNotFoundException e) {
            return "52: Main class '" + mainName + "' not found";
        } catch (NoSuchMethodException e) {
            return "53: Main class '" + mainName + "' has no public static void main(String[]) method";
        } catch (UnsupportedClassVersionError e) {
            return "31: Main class '" + mainName + "' needs a newer Java runtime than "
                    + System.getProperty("java.version") + "\r\n\r\n\t" + e.getMessage();
        } catch (LinkageError e) {
            return "52: Main class '" + mainName + "' cannot be loaded\r\n\r\n\t" + e;
        }
        if (!Modifier.isStatic(main.getModifiers()) || main.getReturnType() != void.class) {
            return "53: Main class '" + mainName + "' has no public static void main(String[]) method";
        }

        if (debug) {
            debugLine("trovalinboot.invoke=" + mainClass.getName() + ".main");
        }
        if (mode.indexOf('M') >= 0) {
            // The launcher calls main itself, as the java command does, so that nothing lies below
            // main on the stack and no call plumbing is loaded; an exception from it comes back to
            // endAsUncaught.
            launchClass = mainClass;
            launchMethod = main;
            launchArgs = userArgs;
            return null;
        }
        try {
            // Like the java command, accept a main method in a class that is not itself public.
            main.setAccessible(true);
            // A method handle leaves no reflection frames between main and this method in the
            // traces that the application prints.
            MethodHandle handle = MethodHandles.lookup().unreflect(main);
            handle.invokeExact(userArgs);
        } catch (Throwable t) {
            endAsUncaught(t);
        }
        return null;
    }

    /**
     * The launcher waits in DestroyJavaVM after a null result, so an exception from main must end
     * the program here, the way the java command does: the thread's handler prints it, the other
     * non-daemon threads may still finish, and then the VM exits with status 1. The launcher calls
     * it too, for an exception from a main that it called itself. Each step stands alone, so that
     * an exhausted heap cannot turn the end into a launcher error.
     */
    private static void endAsUncaught(Throwable t) {
        Thread self = Thread.currentThread();
        try {
            trimLauncherFrames(t, Collections.newSetFromMap(new IdentityHashMap<Throwable, Boolean>()));
        } catch (Throwable ignored) {
            // the trace keeps the launcher's frames
        }
        try {
            self.getUncaughtExceptionHandler().uncaughtException(self, t);
        } catch (Throwable ignored) {
            // the VM ignores failures of the handler too
        }
        try {
            System.err.flush();
            for (;;) {
                Thread other = otherNonDaemonThread(self);
                if (other == null) {
                    break;
                }
                try {
                    other.join();
                } catch (InterruptedException e) {
                    // keep waiting, as the VM would
                }
            }
        } finally {
            Runtime.getRuntime().exit(1);
        }
    }

    private static Thread otherNonDaemonThread(Thread self) {
        ThreadGroup root = self.getThreadGroup();
        while (root.getParent() != null) {
            root = root.getParent();
        }
        Thread[] threads = new Thread[root.activeCount() + 8];
        int n;
        while ((n = root.enumerate(threads, true)) == threads.length) {
            threads = new Thread[threads.length * 2];
        }
        for (int i = 0; i < n; i++) {
            Thread t = threads[i];
            if (t != self && t.isAlive() && !t.isDaemon()) {
                return t;
            }
        }
        return null;
    }

    /** Cuts the call plumbing and boot frames below the program's main, as if the VM had called it. */
    private static void trimLauncherFrames(Throwable t, Set<Throwable> seen) {
        if (t == null || !seen.add(t)) {
            return;
        }
        StackTraceElement[] frames = t.getStackTrace();
        int cut = -1;
        for (int i = frames.length - 1; i >= 0; i--) {
            if (frames[i].getClassName().equals("trovalinboot") && frames[i].getMethodName().equals("boot")) {
                cut = i;
                break;
            }
        }
        if (cut >= 0) {
            while (cut > 0 && isCallPlumbing(frames[cut - 1].getClassName())) {
                cut--;
            }
            t.setStackTrace(Arrays.copyOf(frames, cut));
        }
        trimLauncherFrames(t.getCause(), seen);
        for (Throwable s : t.getSuppressed()) {
            trimLauncherFrames(s, seen);
        }
    }

    private static boolean isCallPlumbing(String className) {
        return className.equals("trovalinboot") || className.startsWith("java.lang.reflect.")
                || className.startsWith("java.lang.invoke.") || className.startsWith("sun.reflect.")
                || className.startsWith("jdk.internal.reflect.");
    }

    private static String arg(String[] a, int i) {
        return a != null && i < a.length && a[i] != null ? a[i] : "";
    }

    private static void debugLine(String line) {
        System.err.println(line);
    }

    /** Looks a key up in the Vars text: lines of name=value, the name compared exactly. */
    private static String varValue(String vars, String key) {
        int start = 0;
        while (start < vars.length()) {
            int end = vars.indexOf('\n', start);
            if (end < 0) {
                end = vars.length();
            }
            int eq = vars.indexOf('=', start);
            if (eq >= 0 && eq < end && eq - start == key.length() && vars.startsWith(key, start)) {
                String value = vars.substring(eq + 1, end);
                return value.endsWith("\r") ? value.substring(0, value.length() - 1) : value;
            }
            start = end + 1;
        }
        return null;
    }

    private static long[] parseOffsets(String list) {
        if (list.isEmpty()) {
            return new long[0];
        }
        if (list.charAt(0) != ',') {
            throw new NumberFormatException(list);
        }
        String[] items = list.substring(1).split(",", -1);
        long[] offsets = new long[items.length];
        for (int i = 0; i < items.length; i++) {
            offsets[i] = Long.parseLong(items[i]);
            if (offsets[i] < 0) {
                throw new NumberFormatException(items[i]);
            }
        }
        return offsets;
    }

    /** Splits at the given separators, leaving out empty items. */
    private static List<String> splitList(String text, String separators) {
        List<String> items = new ArrayList<String>();
        int start = 0;
        for (int i = 0; i <= text.length(); i++) {
            if (i == text.length() || separators.indexOf(text.charAt(i)) >= 0) {
                if (i > start) {
                    items.add(text.substring(start, i));
                }
                start = i + 1;
            }
        }
        return items;
    }

    // ---------------------------------------------------------------------------------------
    // The class path

    /**
     * As the system class loader: java.class.path as the launcher built it (the temporary folder,
     * one element per "jars" item, the executable's folder, an inherited CLASSPATH), with the
     * carried jars placed among the "jars" items where the Vars key "embedorder" says (for each carried
     * jar, how many "jars" items come before it; all of them when the key is missing). Otherwise,
     * below the system class loader: the carried jars alone.
     */
    private void setUp(File exe, String vars, long[] offsets, boolean asSystem, boolean debug) throws IOException {
        this.debug = debug;
        feature = runtimeFeature();
        URL exeUrl = exe.toURI().toURL();
        List<Object[]> carried = new ArrayList<Object[]>();
        if (offsets.length > 0) {
            // Open while the VM runs: entries are read from it as they are asked for.
            exeFile = new RandomAccessFile(exe, "r");
            for (long offset : offsets) {
                carried.add(openCarried(exeFile, offset, exe, exeUrl));
            }
        }
        synchronized (path) {
            if (!asSystem) {
                for (Object[] element : carried) {
                    add(path.size(), element);
                }
            } else {
                String classPath = System.getProperty("java.class.path", "");
                List<String> items = splitList(classPath, File.pathSeparator);
                String jars = varValue(vars, "jars");
                int jarCount = jars != null ? splitList(jars, ";" + File.pathSeparator).size() : 0;
                int[] places = zPlaces(varValue(vars, "embedorder"), carried.size(), jarCount);
                StringBuilder shown = new StringBuilder();
                boolean exeShown = false;
                int z = 0;
                for (int i = 0; i <= items.size(); i++) {
                    // item i follows i - 1 "jars" items; carried jars go in front of it
                    while (z < carried.size() && (places[z] <= i - 1 || i == items.size())) {
                        if (!exeShown) {
                            appendItem(shown, exe.getPath());
                            exeShown = true;
                        }
                        add(path.size(), carried.get(z++));
                    }
                    if (i < items.size()) {
                        appendItem(shown, items.get(i));
                        addFileElement(new File(items.get(i)), false);
                    }
                }
                if (!carried.isEmpty()) {
                    System.setProperty("java.class.path", shown.toString());
                    String prefixes = System.getProperty(HANDLER_PROPERTY);
                    if (prefixes == null || prefixes.trim().isEmpty()) {
                        System.setProperty(HANDLER_PROPERTY, HANDLER_PREFIX);
                    } else if (!Arrays.asList(prefixes.split("\\|")).contains(HANDLER_PREFIX)) {
                        System.setProperty(HANDLER_PROPERTY, prefixes + "|" + HANDLER_PREFIX);
                    }
                }
            }
        }
        application = this;
    }

    private static void appendItem(StringBuilder list, String item) {
        if (list.length() > 0) {
            list.append(File.pathSeparatorChar);
        }
        list.append(item);
    }

    /** For each carried jar, the class path item it goes in front of (1 + the "jars" items before it). */
    private static int[] zPlaces(String order, int count, int jarCount) {
        int[] places = new int[count];
        List<String> given = order != null ? splitList(order, ",") : Collections.<String>emptyList();
        for (int z = 0; z < count; z++) {
            int before = jarCount;
            if (z < given.size()) {
                try {
                    before = Math.max(0, Math.min(jarCount, Integer.parseInt(given.get(z).trim())));
                } catch (NumberFormatException e) {
                    before = jarCount;
                }
            }
            places[z] = before;
        }
        return places;
    }

    private static int runtimeFeature() {
        String version = System.getProperty("java.specification.version", "1.8");
        if (version.startsWith("1.")) {
            version = version.substring(2);
        }
        try {
            return Integer.parseInt(version);
        } catch (NumberFormatException e) {
            return 8;
        }
    }

    private static Object[] element(int kind, File file, URL url) {
        Object[] element = new Object[SLOTS];
        element[S_KIND] = kind;
        element[S_FILE] = file;
        element[S_URL] = url;
        element[S_SOURCE] = new CodeSource(url, (Certificate[]) null);
        element[S_OPEN] = Boolean.FALSE;
        return element;
    }

    /** Adds a folder or a jar at the end, or after the element at index when following a Class-Path. */
    private void addFileElement(File file, boolean mustBeFolder) {
        addFileElement(path.size(), file, mustBeFolder);
    }

    private int addFileElement(int at, File file, boolean mustBeFolder) {
        File absolute = file.getAbsoluteFile();
        boolean folder = mustBeFolder || absolute.isDirectory();
        if (!folder && !absolute.isFile()) {
            return at; // like java: elements that do not exist count for nothing
        }
        try {
            URL url = absolute.toURI().toURL();
            return add(at, element(folder ? FOLDER : JAR, absolute, url));
        } catch (MalformedURLException e) {
            return at;
        }
    }

    private int add(int at, Object[] element) {
        int kind = (Integer) element[S_KIND];
        String key = kind == CARRIED ? "carried:" + element[S_OFFSET] : kind + ":" + element[S_FILE];
        if (!known.add(key)) {
            return at;
        }
        path.add(at, element);
        return at + 1;
    }

    /** The element at index i, opened; null past the end. */
    private Object[] elementAt(int i) {
        synchronized (path) {
            if (i >= path.size()) {
                return null;
            }
            Object[] element = path.get(i);
            if (element[S_OPEN] == Boolean.FALSE) {
                element[S_OPEN] = Boolean.TRUE;
                if ((Integer) element[S_KIND] == JAR) {
                    try {
                        JarFile jar = new JarFile((File) element[S_FILE], true);
                        element[S_JAR] = jar;
                        element[S_MANIFEST] = jar.getManifest();
                        if (isMultiRelease(element)) {
                            List<String> names = new ArrayList<String>();
                            for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) {
                                names.add(e.nextElement().getName());
                            }
                            element[S_VERSIONED] = versionedNames(names);
                        }
                    } catch (IOException e) {
                        element[S_JAR] = null; // like java: a damaged jar counts for nothing
                    } catch (SecurityException e) {
                        element[S_JAR] = null;
                    }
                } else if ((Integer) element[S_KIND] == CARRIED) {
                    indexCarried(element);
                }
                followClassPath(i, element);
            }
            return element;
        }
    }

    private boolean isMultiRelease(Object[] element) {
        Manifest manifest = (Manifest) element[S_MANIFEST];
        return feature >= 9 && manifest != null
                && "true".equalsIgnoreCase(manifest.getMainAttributes().getValue("Multi-Release"));
    }

    /** Entry name to the name of its newest version under META-INF/versions/N for this runtime. */
    private Map<String, String> versionedNames(Iterable<String> names) {
        Map<String, String> versioned = new HashMap<String, String>();
        Map<String, Integer> chosen = new HashMap<String, Integer>();
        String prefix = "META-INF/versions/";
        for (String name : names) {
            int slash = name.indexOf('/', prefix.length());
            if (!name.startsWith(prefix) || slash < 0 || slash + 1 == name.length()) {
                continue;
            }
            int version;
            try {
                version = Integer.parseInt(name.substring(prefix.length(), slash));
            } catch (NumberFormatException e) {
                continue;
            }
            String base = name.substring(slash + 1);
            Integer best = chosen.get(base);
            if (version >= 9 && version <= feature && (best == null || version > best)) {
                chosen.put(base, version);
                versioned.put(base, name);
            }
        }
        return versioned;
    }

    /**
     * The manifest Class-Path of an opened jar: relative URLs against the jar's own place (the
     * executable's for a carried jar), searched right behind it, as the JDK's loader does.
     */
    private void followClassPath(int i, Object[] element) {
        Manifest manifest = (Manifest) element[S_MANIFEST];
        String classPath = manifest != null ? manifest.getMainAttributes().getValue(Attributes.Name.CLASS_PATH) : null;
        if (classPath == null) {
            return;
        }
        int at = i + 1;
        for (String item : splitList(classPath, " \t\r\n")) {
            try {
                URL url = new URL((URL) element[S_URL], item);
                if (!"file".equals(url.getProtocol())) {
                    continue;
                }
                File file = new File(url.toURI());
                at = addFileElement(at, file, item.endsWith("/"));
            } catch (Exception e) {
                // an element that names no file counts for nothing, as under java
            }
        }
    }

    // ---------------------------------------------------------------------------------------
    // Carried jars, read in place

    private Object[] openCarried(RandomAccessFile file, long offset, File exe, URL exeUrl) throws IOException {
        // Classes report the executable as their origin: code that looks for "its own jar" to
        // find its folder then finds the folder of the executable, and Class-Path starts there.
        // The jar itself is read when a look-up first reaches it, as java opens its class path.
        Object[] element = element(CARRIED, exe, exeUrl);
        try {
            element[S_ZIP] = payloadPlace(file, offset);
        } catch (IOException e) {
            throw new IOException("section at offset " + offset + ": " + e.getMessage(), e);
        }
        element[S_OFFSET] = offset;
        return element;
    }

    /** Reads a carried jar's directory and manifest; a jar that cannot be read counts for nothing. */
    private void indexCarried(Object[] element) {
        long[] zip = (long[]) element[S_ZIP];
        Object[] index = { new byte[0], new int[1], 0 };
        try {
            index = indexZip(readDirectory(exeFile, zip));
            long[] mf = lookUp(index, "META-INF/MANIFEST.MF");
            if (mf != null) {
                element[S_MANIFEST] = new Manifest(new ByteArrayInputStream(readEntry(exeFile, zip, mf)));
            }
        } catch (IOException e) {
            if (debug) {
                debugLine("trovalinboot.jar=" + element[S_OFFSET] + " unreadable: " + e.getMessage());
            }
        }
        element[S_INDEX] = index;
        if (isMultiRelease(element)) {
            element[S_VERSIONED] = versionedNames(names(index));
        }
        if (debug) {
            debugLine("trovalinboot.jar=" + element[S_OFFSET] + " size=" + zip[1] + " entries=" + index[I_COUNT]);
        }
    }

    /** Where the payload of the section whose header is at headerOffset lies: { start, size }. */
    private static long[] payloadPlace(RandomAccessFile file, long headerOffset) throws IOException {
        byte[] header = new byte[SECTION_HEADER_SIZE];
        if (headerOffset + SECTION_HEADER_SIZE > file.length()) {
            throw new EOFException("section header lies beyond the end of the file");
        }
        readAt(file, headerOffset, header, SECTION_HEADER_SIZE);
        long length = u32(header, SECTION_LENGTH_AT);
        long start = headerOffset + SECTION_HEADER_SIZE;
        if (length > Integer.MAX_VALUE || start + length > file.length()) {
            throw new EOFException("section payload of " + length + " bytes runs past the end of the file");
        }
        return new long[] { start, length };
    }

    /** Reads length bytes at pos; the file is shared by every thread that loads from it. */
    private static void readAt(RandomAccessFile file, long pos, byte[] into, int length) throws IOException {
        synchronized (file) {
            file.seek(pos);
            file.readFully(into, 0, length);
        }
    }

    private static int u16(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }

    private static long u32(byte[] b, int at) {
        return ((b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8 | (b[at + 2] & 0xFF) << 16 | (long) (b[at + 3] & 0xFF) << 24);
    }

    /** Reads a jar's central directory. */
    private static byte[] readDirectory(RandomAccessFile file, long[] zip) throws IOException {
        long size = zip[1];
        // The end record lies in the last 22 bytes unless the archive has a comment, which may
        // take up to 64 KiB more.
        long end = -1;
        byte[] tail = null;
        for (long window : new long[] { Math.min(size, 1024), Math.min(size, ZIP_END_SIZE + 0xFFFF) }) {
            tail = new byte[(int) window];
            readAt(file, zip[0] + size - window, tail, tail.length);
            for (int p = tail.length - ZIP_END_SIZE; p >= 0; p--) {
                if (u32(tail, p) == ZIP_END_SIG && size - window + p + ZIP_END_SIZE + u16(tail, p + 20) == size) {
                    end = p;
                    break;
                }
            }
            if (end >= 0 || window == size) {
                break;
            }
        }
        if (end < 0) {
            throw new IOException("not a jar archive (no end of central directory)");
        }
        long cenSize = u32(tail, (int) end + 12);
        long cenOffset = u32(tail, (int) end + 16);
        if (cenOffset + cenSize > size - tail.length + end) {
            throw new IOException("central directory lies outside the archive");
        }
        byte[] cen = new byte[(int) cenSize];
        readAt(file, zip[0] + cenOffset, cen, cen.length);
        return cen;
    }

    // A carried jar's directory: { the central directory's bytes, a table of entry positions + 1
    // by the hash of their names (open addressing, 0 for none), the number of entries }. Names
    // are compared as the bytes they are stored in, so no text is made for an entry until asked.
    private static final int I_CEN = 0;
    private static final int I_TABLE = 1;
    private static final int I_COUNT = 2;

    private static Object[] indexZip(byte[] cen) throws IOException {
        int[] table = new int[Integer.highestOneBit(cen.length / ZIP_CEN_SIZE + 1) * 4];
        int mask = table.length - 1;
        int count = 0;
        int p = 0;
        while (p < cen.length) {
            if (p + ZIP_CEN_SIZE > cen.length || u32(cen, p) != ZIP_CEN_SIG) {
                throw new IOException("damaged central directory at " + p);
            }
            int nameLength = u16(cen, p + 28);
            int next = p + ZIP_CEN_SIZE + nameLength + u16(cen, p + 30) + u16(cen, p + 32);
            if (next > cen.length) {
                throw new IOException("damaged central directory at " + p);
            }
            int slot = nameHash(cen, p + ZIP_CEN_SIZE, nameLength) & mask;
            // the first of two entries of one name is the one found, as under java
            while (table[slot] != 0 && !sameName(cen, table[slot] - 1, cen, p + ZIP_CEN_SIZE, nameLength)) {
                slot = (slot + 1) & mask;
            }
            if (table[slot] == 0) {
                table[slot] = p + 1;
                count++;
            }
            p = next;
        }
        return new Object[] { cen, table, count };
    }

    private static int nameHash(byte[] b, int from, int length) {
        int h = 0;
        for (int i = from; i < from + length; i++) {
            h = 31 * h + b[i];
        }
        return h ^ (h >>> 16);
    }

    /** Whether the entry at p of cen is named by the length bytes of name at from. */
    private static boolean sameName(byte[] cen, int p, byte[] name, int from, int length) {
        if (u16(cen, p + 28) != length) {
            return false;
        }
        for (int i = 0; i < length; i++) {
            if (cen[p + ZIP_CEN_SIZE + i] != name[from + i]) {
                return false;
            }
        }
        return true;
    }

    /** The entry of that name: compression method, compressed size, size, local header offset. */
    private static long[] lookUp(Object[] index, String name) {
        byte[] cen = (byte[]) index[I_CEN];
        int[] table = (int[]) index[I_TABLE];
        byte[] key = name.getBytes(StandardCharsets.UTF_8);
        int mask = table.length - 1;
        for (int slot = nameHash(key, 0, key.length) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
            int p = table[slot] - 1;
            if (sameName(cen, p, key, 0, key.length)) {
                return new long[] { u16(cen, p + 10), u32(cen, p + 20), u32(cen, p + 24), u32(cen, p + 42) };
            }
        }
        return null;
    }

    private static List<String> names(Object[] index) {
        byte[] cen = (byte[]) index[I_CEN];
        List<String> names = new ArrayList<String>();
        for (int p = 0; p < cen.length; p += ZIP_CEN_SIZE + u16(cen, p + 28) + u16(cen, p + 30) + u16(cen, p + 32)) {
            names.add(new String(cen, p + ZIP_CEN_SIZE, u16(cen, p + 28), StandardCharsets.UTF_8));
        }
        return names;
    }

    private static byte[] readEntry(RandomAccessFile file, long[] zip, long[] entry) throws IOException {
        long local = entry[E_LOCAL];
        byte[] head = new byte[ZIP_LOC_SIZE];
        if (local + ZIP_LOC_SIZE > zip[1]) {
            throw new IOException("damaged local header at " + local);
        }
        readAt(file, zip[0] + local, head, ZIP_LOC_SIZE);
        if (u32(head, 0) != ZIP_LOC_SIG) {
            throw new IOException("damaged local header at " + local);
        }
        long data = local + ZIP_LOC_SIZE + u16(head, 26) + u16(head, 28);
        long compressedSize = entry[E_CSIZE];
        long size = entry[E_SIZE];
        if (data + compressedSize > zip[1] || size > Integer.MAX_VALUE - 8) {
            throw new IOException("entry data lies outside the archive");
        }
        byte[] raw = new byte[(int) compressedSize];
        readAt(file, zip[0] + data, raw, raw.length);
        if (entry[E_METHOD] == STORED) {
            return raw;
        }
        if (entry[E_METHOD] != DEFLATED) {
            throw new IOException("unsupported compression method " + entry[E_METHOD]);
        }
        byte[] out = new byte[(int) size];
        Inflater inflater = new Inflater(true);
        try {
            inflater.setInput(raw);
            int n = 0;
            boolean padded = false;
            while (n < out.length) {
                int k = inflater.inflate(out, n, out.length - n);
                n += k;
                if (k == 0) {
                    if (inflater.finished() || inflater.needsDictionary() || !inflater.needsInput() || padded) {
                        break;
                    }
                    // raw inflate may want one byte past the data to flush its last block
                    inflater.setInput(new byte[1]);
                    padded = true;
                }
            }
            if (n != out.length) {
                throw new IOException("damaged compressed entry");
            }
            return out;
        } catch (DataFormatException e) {
            throw new IOException("damaged compressed entry: " + e.getMessage(), e);
        } finally {
            inflater.end();
        }
    }

    // ---------------------------------------------------------------------------------------
    // Class loading

    /** Where a name is found: { element, real entry name }, searching from element index from. */
    private Object[] locate(String name, int from, int[] foundAt) {
        for (int i = from;; i++) {
            Object[] element = elementAt(i);
            if (element == null) {
                return null;
            }
            String real = realName(element, name);
            if (real != null) {
                foundAt[0] = i;
                return new Object[] { element, real };
            }
        }
    }

    /** The entry name that serves name in this element, or null when it has none. */
    private static String realName(Object[] element, String name) {
        int kind = (Integer) element[S_KIND];
        if (kind == FOLDER) {
            if (name.startsWith("/") || name.equals("..") || name.startsWith("../") || name.contains("/../")
                    || name.endsWith("/..")) {
                return null;
            }
            return new File((File) element[S_FILE], name.replace('/', File.separatorChar)).exists() ? name : null;
        }
        @SuppressWarnings("unchecked")
        Map<String, String> versioned = (Map<String, String>) element[S_VERSIONED];
        String real = versioned != null && versioned.containsKey(name) ? versioned.get(name) : name;
        if (kind == JAR) {
            JarFile jar = (JarFile) element[S_JAR];
            return jar != null && jar.getEntry(real) != null ? real : null;
        }
        return entryOf((Object[]) element[S_INDEX], real) != null ? real : null;
    }

    /**
     * The entry a name finds in a carried jar, as the JDK's zip look-up finds it: the entry of that
     * name, else a folder entry of that name with a slash added (so "org/example" finds the entry
     * "org/example/"). A folder that has no entry of its own is not found, as in any jar.
     */
    private static long[] entryOf(Object[] index, String name) {
        long[] entry = lookUp(index, name);
        if (entry == null && !name.isEmpty() && !name.endsWith("/")) {
            entry = lookUp(index, name + "/");
        }
        return entry;
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        if (name.equals("trovalinboot")) {
            // the helper classes resolve their owner through this loader
            return trovalinboot.class;
        }
        if (name.equals(HANDLER_CLASS) || name.equals(CONNECTION_CLASS)) {
            defineHelpers();
            return findLoadedClass(name);
        }
        String path = name.replace('.', '/').concat(".class");
        int[] at = new int[1];
        Object[] found = locate(path, 0, at);
        if (found == null) {
            // jars that the application added itself through URLClassLoader.addURL
            return super.findClass(name);
        }
        Object[] element = (Object[]) found[0];
        String real = (String) found[1];
        try {
            CodeSource source = (CodeSource) element[S_SOURCE];
            byte[] bytes;
            int kind = (Integer) element[S_KIND];
            if (kind == FOLDER) {
                bytes = readFile(new File((File) element[S_FILE], real.replace('/', File.separatorChar)));
            } else if (kind == JAR) {
                JarFile jar = (JarFile) element[S_JAR];
                JarEntry entry = jar.getJarEntry(real);
                InputStream in = jar.getInputStream(entry);
                try {
                    bytes = readAll(in, (int) entry.getSize());
                } finally {
                    in.close();
                }
                // Signers are known once the entry has been read whole.
                CodeSigner[] signers = entry.getCodeSigners();
                if (signers != null) {
                    source = new CodeSource((URL) element[S_URL], signers);
                }
            } else {
                bytes = readEntry(exeFile, (long[]) element[S_ZIP], lookUp((Object[]) element[S_INDEX], real));
            }
            definePackageOf(name, (Manifest) element[S_MANIFEST], (URL) element[S_URL]);
            return defineClass(name, bytes, 0, bytes.length, source);
        } catch (IOException e) {
            throw new ClassNotFoundException(name, e);
        }
    }

    private void definePackageOf(String className, Manifest manifest, URL url) {
        int dot = className.lastIndexOf('.');
        if (dot < 0) {
            return;
        }
        String name = className.substring(0, dot);
        if (getPackage(name) != null) {
            return;
        }
        try {
            if (manifest != null) {
                definePackage(name, manifest, url);
            } else {
                definePackage(name, null, null, null, null, null, null, null);
            }
        } catch (IllegalArgumentException e) {
            // another thread defined it first
        }
    }

    private static byte[] readFile(File file) throws IOException {
        InputStream in = new FileInputStream(file);
        try {
            return readAll(in, (int) Math.min(Integer.MAX_VALUE - 8, file.length()));
        } finally {
            in.close();
        }
    }

    private static byte[] readAll(InputStream in, int expected) throws IOException {
        byte[] buffer = new byte[expected > 0 ? expected : 8192];
        int n = 0;
        for (;;) {
            if (n == buffer.length) {
                int next = in.read();
                if (next < 0) {
                    return buffer;
                }
                buffer = Arrays.copyOf(buffer, buffer.length * 2);
                buffer[n++] = (byte) next;
            }
            int k = in.read(buffer, n, buffer.length - n);
            if (k < 0) {
                return n == buffer.length ? buffer : Arrays.copyOf(buffer, n);
            }
            n += k;
        }
    }

    // ---------------------------------------------------------------------------------------
    // Resources

    @Override
    public URL findResource(String name) {
        int[] at = new int[1];
        Object[] found = locate(name, 0, at);
        URL url = found != null ? resourceUrl((Object[]) found[0], (String) found[1]) : null;
        return url != null ? url : super.findResource(name);
    }

    @Override
    public Enumeration<URL> findResources(String name) throws IOException {
        List<URL> urls = new ArrayList<URL>();
        int[] at = new int[1];
        for (Object[] found = locate(name, 0, at); found != null; found = locate(name, at[0] + 1, at)) {
            URL url = resourceUrl((Object[]) found[0], (String) found[1]);
            if (url != null) {
                urls.add(url);
            }
        }
        for (Enumeration<URL> added = super.findResources(name); added.hasMoreElements();) {
            urls.add(added.nextElement());
        }
        return Collections.enumeration(urls);
    }

    /** The URLs the JDK's own loader gives: file: for folders, jar:file: for jars; ours for carried jars. */
    private URL resourceUrl(Object[] element, String real) {
        try {
            int kind = (Integer) element[S_KIND];
            String encoded = encodePath(real);
            if (kind == FOLDER) {
                return new URL((URL) element[S_URL], encoded);
            }
            if (kind == JAR) {
                return new URL("jar:" + element[S_URL] + "!/" + encoded);
            }
            return new URL(PROTOCOL, "", -1, "/" + element[S_OFFSET] + "/" + encoded, handler());
        } catch (MalformedURLException e) {
            return null;
        }
    }

    /**
     * Without a security manager nothing reads the permissions of a class's domain, and working
     * them out (as URLClassLoader does for a file) loads the security properties at the first
     * class; the JDK's own application loader puts that off too. The domain still consults the
     * policy of a security manager set later.
     */
    @Override
    protected PermissionCollection getPermissions(CodeSource source) {
        if (System.getSecurityManager() == null) {
            return new Permissions();
        }
        return super.getPermissions(source);
    }

    @Override
    public URL[] getURLs() {
        List<URL> urls = new ArrayList<URL>();
        synchronized (path) {
            for (Object[] element : path) {
                if (!urls.contains(element[S_URL])) {
                    urls.add((URL) element[S_URL]);
                }
            }
        }
        urls.addAll(Arrays.asList(super.getURLs()));
        return urls.toArray(new URL[0]);
    }

    private static final String UNRESERVED = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-_.!~*'(),;:$&+=@";
    private static final String HEX = "0123456789ABCDEF";

    /** Percent-encodes an entry name for a URL path, as the JDK's loaders do. */
    private static String encodePath(String name) {
        StringBuilder out = null;
        byte[] bytes = null;
        for (int i = 0; i < name.length(); i++) {
            if (UNRESERVED.indexOf(name.charAt(i)) < 0) {
                bytes = name.getBytes(StandardCharsets.UTF_8);
                break;
            }
        }
        if (bytes == null) {
            return name;
        }
        out = new StringBuilder(bytes.length * 3);
        for (byte b : bytes) {
            int c = b & 0xFF;
            if (c < 0x80 && UNRESERVED.indexOf(c) >= 0) {
                out.append((char) c);
            } else {
                out.append('%').append(HEX.charAt(c >> 4)).append(HEX.charAt(c & 0xF));
            }
        }
        return out.toString();
    }

    private static String decodePath(String path) {
        if (path.indexOf('%') < 0) {
            return path;
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream(path.length());
        for (int i = 0; i < path.length(); i++) {
            char c = path.charAt(i);
            int hi = c == '%' && i + 2 < path.length() ? Character.digit(path.charAt(i + 1), 16) : -1;
            int lo = hi >= 0 ? Character.digit(path.charAt(i + 2), 16) : -1;
            if (lo >= 0) {
                out.write(hi * 16 + lo);
                i += 2;
            } else {
                byte[] bytes = String.valueOf(c).getBytes(StandardCharsets.UTF_8);
                out.write(bytes, 0, bytes.length);
            }
        }
        return new String(out.toByteArray(), StandardCharsets.UTF_8);
    }

    // ---------------------------------------------------------------------------------------
    // Resource URLs of carried jars: trovalin:/<section offset>/<entry name>

    /** The carried jar's entry that a URL names, as { file, place, index entry }, or null. */
    private static Object[] carriedEntry(URL url) {
        trovalinboot loader = application;
        String spec = url.getPath();
        int slash = spec.indexOf('/', 1);
        if (loader == null || !PROTOCOL.equals(url.getProtocol()) || !spec.startsWith("/") || slash < 0) {
            return null;
        }
        String offset = spec.substring(1, slash);
        String name = decodePath(spec.substring(slash + 1));
        synchronized (loader.path) {
            for (int i = 0; i < loader.path.size(); i++) {
                Object[] element = loader.path.get(i);
                if ((Integer) element[S_KIND] == CARRIED && element[S_OFFSET].toString().equals(offset)) {
                    // opened here when the URL was made from text before any look-up reached its jar
                    element = loader.elementAt(i);
                    long[] entry = entryOf((Object[]) element[S_INDEX], name);
                    return entry != null ? new Object[] { loader.exeFile, element[S_ZIP], entry } : null;
                }
            }
        }
        return null;
    }

    /** Opens a resource URL; called by the assembled connection class. */
    public static InputStream openResource(URL url) throws IOException {
        Object[] found = carriedEntry(url);
        if (found == null) {
            throw new FileNotFoundException(url.toString());
        }
        RandomAccessFile file = (RandomAccessFile) found[0];
        return new ByteArrayInputStream(readEntry(file, (long[]) found[1], (long[]) found[2]));
    }

    /** The size of a resource, -1 when unknown; called by the assembled connection class. */
    public static long resourceLength(URL url) {
        Object[] found = carriedEntry(url);
        return found != null ? ((long[]) found[2])[E_SIZE] : -1;
    }

    private URLStreamHandler handler() {
        if (handler != null) {
            return handler;
        }
        try {
            handler = (URLStreamHandler) loadClass(HANDLER_CLASS).getDeclaredConstructor().newInstance();
            return handler;
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException("cannot create the resource URL handler", e);
        }
    }

    // ---------------------------------------------------------------------------------------
    // The assembled helpers: a URLStreamHandler whose connections call back into this class.

    private synchronized void defineHelpers() throws ClassNotFoundException {
        if (helpersDefined) {
            return;
        }
        String url = "Ljava/net/URL;";
        String[] getUrl = { "M", "java/net/URLConnection", "getURL", "()" + url };
        try {
            byte[] connection = assembleClass(CONNECTION_CLASS.replace('.', '/'), "java/net/URLConnection",
                    new Object[][] {
                        { ACC_PUBLIC, "<init>", "(" + url + ")V", 2, 2, new Object[] {
                            ALOAD_0, ALOAD_1,
                            INVOKESPECIAL, new String[] { "M", "java/net/URLConnection", "<init>", "(" + url + ")V" },
                            RETURN } },
                        { ACC_PUBLIC, "connect", "()V", 0, 1, new Object[] { RETURN } },
                        { ACC_PUBLIC, "getInputStream", "()Ljava/io/InputStream;", 1, 1, new Object[] {
                            ALOAD_0, INVOKEVIRTUAL, getUrl,
                            INVOKESTATIC, new String[] { "M", "trovalinboot", "openResource",
                                "(" + url + ")Ljava/io/InputStream;" },
                            ARETURN } },
                        { ACC_PUBLIC, "getContentLengthLong", "()J", 2, 1, new Object[] {
                            ALOAD_0, INVOKEVIRTUAL, getUrl,
                            INVOKESTATIC, new String[] { "M", "trovalinboot", "resourceLength", "(" + url + ")J" },
                            LRETURN } },
                    });
            String connectionName = CONNECTION_CLASS.replace('.', '/');
            byte[] handlerClass = assembleClass(HANDLER_CLASS.replace('.', '/'), "java/net/URLStreamHandler",
                    new Object[][] {
                        { ACC_PUBLIC, "<init>", "()V", 1, 1, new Object[] {
                            ALOAD_0,
                            INVOKESPECIAL, new String[] { "M", "java/net/URLStreamHandler", "<init>", "()V" },
                            RETURN } },
                        { ACC_PROTECTED, "openConnection", "(" + url + ")Ljava/net/URLConnection;", 3, 2,
                            new Object[] {
                                NEW, new String[] { "C", connectionName }, DUP, ALOAD_1,
                                INVOKESPECIAL, new String[] { "M", connectionName, "<init>", "(" + url + ")V" },
                                ARETURN } },
                    });
            defineClass(CONNECTION_CLASS, connection, 0, connection.length);
            defineClass(HANDLER_CLASS, handlerClass, 0, handlerClass.length);
        } catch (IOException e) {
            throw new ClassNotFoundException(HANDLER_CLASS, e);
        }
        helpersDefined = true;
    }

    /**
     * Writes a minimal class file (version 52): no fields, no interfaces, and methods of straight-line
     * code, which need no stack map frames. Each method is { access, name, descriptor, max stack,
     * max locals, code }, where code holds opcodes (Integer) and constant references (String[]:
     * { "C", class } or { "M", owner, name, descriptor }), each written as a two-byte index.
     */
    private static byte[] assembleClass(String name, String superName, Object[][] methods) throws IOException {
        Map<String, Integer> ids = new HashMap<String, Integer>();
        ByteArrayOutputStream poolBytes = new ByteArrayOutputStream();
        DataOutputStream pool = new DataOutputStream(poolBytes);
        ByteArrayOutputStream bodyBytes = new ByteArrayOutputStream();
        DataOutputStream body = new DataOutputStream(bodyBytes);

        body.writeShort(ACC_PUBLIC | ACC_FINAL | ACC_SUPER);
        body.writeShort(classConstant(ids, pool, name));
        body.writeShort(classConstant(ids, pool, superName));
        body.writeShort(0); // interfaces
        body.writeShort(0); // fields
        body.writeShort(methods.length);
        int codeName = utf8Constant(ids, pool, "Code");
        for (Object[] m : methods) {
            ByteArrayOutputStream code = new ByteArrayOutputStream();
            for (Object op : (Object[]) m[5]) {
                if (op instanceof Integer) {
                    code.write((Integer) op);
                } else {
                    String[] ref = (String[]) op;
                    int id = ref[0].equals("C") ? classConstant(ids, pool, ref[1])
                            : methodConstant(ids, pool, ref[1], ref[2], ref[3]);
                    code.write(id >> 8);
                    code.write(id);
                }
            }
            body.writeShort((Integer) m[0]);
            body.writeShort(utf8Constant(ids, pool, (String) m[1]));
            body.writeShort(utf8Constant(ids, pool, (String) m[2]));
            body.writeShort(1); // attributes: Code
            body.writeShort(codeName);
            body.writeInt(12 + code.size());
            body.writeShort((Integer) m[3]);
            body.writeShort((Integer) m[4]);
            body.writeInt(code.size());
            code.writeTo(body);
            body.writeShort(0); // exception table
            body.writeShort(0); // code attributes
        }
        body.writeShort(0); // class attributes

        ByteArrayOutputStream fileBytes = new ByteArrayOutputStream();
        DataOutputStream file = new DataOutputStream(fileBytes);
        file.writeInt(0xCAFEBABE);
        file.writeShort(0);
        file.writeShort(CLASS_VERSION_8);
        file.writeShort(ids.size() + 1);
        pool.flush();
        poolBytes.writeTo(file);
        body.flush();
        bodyBytes.writeTo(file);
        file.flush();
        return fileBytes.toByteArray();
    }

    private static int addConstant(Map<String, Integer> ids, DataOutputStream pool, String key, int tag, int a, int b)
            throws IOException {
        Integer known = ids.get(key);
        if (known != null) {
            return known;
        }
        pool.writeByte(tag);
        pool.writeShort(a);
        if (b >= 0) {
            pool.writeShort(b);
        }
        int id = ids.size() + 1;
        ids.put(key, id);
        return id;
    }

    private static int utf8Constant(Map<String, Integer> ids, DataOutputStream pool, String s) throws IOException {
        Integer known = ids.get("U" + s);
        if (known != null) {
            return known;
        }
        pool.writeByte(CONSTANT_UTF8);
        pool.writeUTF(s);
        int id = ids.size() + 1;
        ids.put("U" + s, id);
        return id;
    }

    private static int classConstant(Map<String, Integer> ids, DataOutputStream pool, String name) throws IOException {
        int utf8 = utf8Constant(ids, pool, name);
        return addConstant(ids, pool, "C" + name, CONSTANT_CLASS, utf8, -1);
    }

    private static int methodConstant(Map<String, Integer> ids, DataOutputStream pool, String owner, String name,
            String descriptor) throws IOException {
        int owning = classConstant(ids, pool, owner);
        int n = utf8Constant(ids, pool, name);
        int d = utf8Constant(ids, pool, descriptor);
        int nameAndType = addConstant(ids, pool, "N" + name + ":" + descriptor, CONSTANT_NAME_AND_TYPE, n, d);
        return addConstant(ids, pool, "M" + owner + "." + name + descriptor, CONSTANT_METHODREF, owning, nameAndType);
    }
}
