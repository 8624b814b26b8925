import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.File;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLStreamHandler;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.security.CodeSource;
import java.security.SecureClassLoader;
import java.security.cert.Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.jar.Attributes;
import java.util.jar.Manifest;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;

/**
 * Starts the packaged application inside the VM that the launcher created.
 *
 * The launcher calls {@link #boot} with: the mode letters ("R", or "RD" with debug output), the
 * executable's path, the temporary folder, the whole Vars text, the list of file offsets of the
 * headers of the sections that carry jars (",off1,off2" or ""), and the user's arguments.
 *
 * The carried jars are read where they lie inside the executable: nothing is extracted. This class
 * is also the class loader that serves them, because the package carries exactly one boot class
 * file; for the same reason it must never grow nested, local or anonymous classes. The two small
 * helper classes that resource URLs need (a URL handler and its connection) are assembled at run
 * time instead.
 */
public final class trovalinboot extends SecureClassLoader {
    static {
        registerAsParallelCapable();
    }

    private static final String PROTOCOL = "trovalin";
    private static final String HANDLER_CLASS = "trovalinboot$Handler";
    private static final String CONNECTION_CLASS = "trovalinboot$Connection";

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

    // Index slots of an entry: compression method, compressed size, size, local header offset.
    private static final int E_METHOD = 0;
    private static final int E_CSIZE = 1;
    private static final int E_SIZE = 2;
    private static final int E_LOCAL = 3;

    // Resource URLs name their loader by number, so the static entry points of the helper
    // connection class can find the bytes again.
    private static final List<trovalinboot> LOADERS = new ArrayList<trovalinboot>();

    private final int number;
    private final long[] offsets;
    private final ByteBuffer[] payloads;
    private final List<Map<String, long[]>> indexes;
    private final Manifest[] manifests;
    private final CodeSource codeSource;
    private final URLStreamHandler handler;

    private trovalinboot(ClassLoader parent, File exe, long[] offsets, boolean debug) throws IOException {
        super(parent);
        this.offsets = offsets;
        this.payloads = new ByteBuffer[offsets.length];
        this.indexes = new ArrayList<Map<String, long[]>>();
        this.manifests = new Manifest[offsets.length];
        // Classes report the executable as their origin: code that looks for "its own jar" to
        // find its folder then finds the folder of the executable.
        this.codeSource = new CodeSource(exe.toURI().toURL(), (Certificate[]) null);
        if (offsets.length > 0) {
            RandomAccessFile file = new RandomAccessFile(exe, "r");
            try {
                FileChannel channel = file.getChannel();
                for (int j = 0; j < offsets.length; j++) {
                    try {
                        payloads[j] = mapPayload(channel, offsets[j]);
                        indexes.add(indexZip(payloads[j]));
                    } catch (IOException e) {
                        throw new IOException("section at offset " + offsets[j] + ": " + e.getMessage(), e);
                    }
                    long[] mf = indexes.get(j).get("META-INF/MANIFEST.MF");
                    if (mf != null) {
                        manifests[j] = new Manifest(new ByteArrayInputStream(readEntry(j, mf)));
                    }
                    if (debug) {
                        debugLine("trovalinboot.jar=" + offsets[j] + " size=" + payloads[j].capacity()
                                + " entries=" + indexes.get(j).size());
                    }
                }
            } finally {
                // The mappings stay valid after the file is closed.
                file.close();
            }
        }
        // Resource URLs exist only for carried jars; without any, start-up skips the helpers.
        this.handler = offsets.length > 0 ? defineHelpers() : null;
        synchronized (LOADERS) {
            number = LOADERS.size();
            LOADERS.add(this);
        }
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

        trovalinboot loader;
        try {
            loader = new trovalinboot(ClassLoader.getSystemClassLoader(), new File(exe),
                    parseOffsets(zList), debug);
        } catch (IOException e) {
            return "92: The application archive inside the executable cannot be read\r\n\r\n\t"
                    + exe + ": " + e.getMessage();
        } catch (NumberFormatException e) {
            return "92: The application archive inside the executable cannot be read\r\n\r\n\t"
                    + "bad section offset list '" + zList + "'";
        }
        Thread.currentThread().setContextClassLoader(loader);

        Class<?> mainClass;
        try {
            mainClass = Class.forName(mainName, false, loader);
        } catch (ClassNotFoundException e) {
            return "52: Main class '" + mainName + "' not found";
        } catch (UnsupportedClassVersionError e) {
            return "31: Main class '" + mainName + "' needs a newer Java runtime than "
                    + System.getProperty("java.version") + "\r\n\r\n\t" + e.getMessage();
        } catch (LinkageError e) {
            return "52: Main class '" + mainName + "' cannot be loaded\r\n\r\n\t" + e;
        }

        Method main;
        try {
            main = mainClass.getMethod("main", String[].class);
        } catch (NoSuchMethodException e) {
            main = null;
        } catch (UnsupportedClassVersionError e) {
            return "31: Main class '" + mainName + "' needs a newer Java runtime than "
                    + System.getProperty("java.version") + "\r\n\r\n\t" + e.getMessage();
        } catch (LinkageError e) {
            return "52: Main class '" + mainName + "' cannot be loaded\r\n\r\n\t" + e;
        }
        if (main == null || !Modifier.isStatic(main.getModifiers()) || main.getReturnType() != void.class) {
            return "53: Main class '" + mainName + "' has no public static void main(String[]) method";
        }
        try {
            // Like the java command, accept a main method in a class that is not itself public.
            main.setAccessible(true);
        } catch (RuntimeException e) {
            // invoke reports the access problem as the program's failure
        }

        if (debug) {
            debugLine("trovalinboot.invoke=" + mainClass.getName() + ".main");
        }
        try {
            main.invoke(null, (Object) userArgs);
        } catch (InvocationTargetException e) {
            endAsUncaught(e.getCause() != null ? e.getCause() : e);
        } catch (Throwable t) {
            endAsUncaught(t);
        }
        return null;
    }

    /**
     * The launcher waits in DestroyJavaVM after a null result, so an exception from main must end
     * the program here, the way the java command does: the thread's handler prints it, the other
     * non-daemon threads may still finish, and then the VM exits with status 1.
     */
    private static void endAsUncaught(Throwable t) {
        trimLauncherFrames(t, Collections.newSetFromMap(new IdentityHashMap<Throwable, Boolean>()));
        Thread self = Thread.currentThread();
        try {
            self.getUncaughtExceptionHandler().uncaughtException(self, t);
        } catch (Throwable ignored) {
            // the VM ignores failures of the handler too
        }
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
        Runtime.getRuntime().exit(1);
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

    /** Cuts the reflection and boot frames below the program's main, as if the VM had called it. */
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
                || className.startsWith("sun.reflect.") || className.startsWith("jdk.internal.reflect.");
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

    // ---------------------------------------------------------------------------------------
    // The carried jars, read in place

    private static ByteBuffer mapPayload(FileChannel channel, long headerOffset) throws IOException {
        ByteBuffer header = ByteBuffer.allocate(SECTION_HEADER_SIZE).order(ByteOrder.LITTLE_ENDIAN);
        while (header.hasRemaining()) {
            if (channel.read(header, headerOffset + header.position()) < 0) {
                throw new EOFException("section header lies beyond the end of the file");
            }
        }
        long length = header.getInt(SECTION_LENGTH_AT) & 0xFFFFFFFFL;
        long start = headerOffset + SECTION_HEADER_SIZE;
        if (length > Integer.MAX_VALUE || start + length > channel.size()) {
            throw new EOFException("section payload of " + length + " bytes runs past the end of the file");
        }
        return channel.map(FileChannel.MapMode.READ_ONLY, start, length).order(ByteOrder.LITTLE_ENDIAN);
    }

    private static int u16(ByteBuffer b, int at) {
        return b.getShort(at) & 0xFFFF;
    }

    private static long u32(ByteBuffer b, int at) {
        return b.getInt(at) & 0xFFFFFFFFL;
    }

    /** Reads the central directory: entry name to method, sizes and local header offset. */
    private static Map<String, long[]> indexZip(ByteBuffer zip) throws IOException {
        int size = zip.capacity();
        int end = -1;
        for (int p = size - ZIP_END_SIZE; p >= 0 && p >= size - ZIP_END_SIZE - 0xFFFF; p--) {
            if (zip.getInt(p) == ZIP_END_SIG && p + ZIP_END_SIZE + u16(zip, p + 20) == size) {
                end = p;
                break;
            }
        }
        if (end < 0) {
            throw new IOException("not a jar archive (no end of central directory)");
        }
        long cenSize = u32(zip, end + 12);
        long cenOffset = u32(zip, end + 16);
        if (cenOffset + cenSize > end) {
            throw new IOException("central directory lies outside the archive");
        }
        Map<String, long[]> index = new HashMap<String, long[]>();
        int p = (int) cenOffset;
        int cenEnd = (int) (cenOffset + cenSize);
        while (p < cenEnd) {
            if (p + ZIP_CEN_SIZE > cenEnd || zip.getInt(p) != ZIP_CEN_SIG) {
                throw new IOException("damaged central directory at " + p);
            }
            int nameLength = u16(zip, p + 28);
            int next = p + ZIP_CEN_SIZE + nameLength + u16(zip, p + 30) + u16(zip, p + 32);
            if (next > cenEnd) {
                throw new IOException("damaged central directory at " + p);
            }
            byte[] name = new byte[nameLength];
            ByteBuffer view = zip.duplicate();
            view.position(p + ZIP_CEN_SIZE);
            view.get(name);
            long[] entry = { u16(zip, p + 10), u32(zip, p + 20), u32(zip, p + 24), u32(zip, p + 42) };
            String key = new String(name, StandardCharsets.UTF_8);
            if (!index.containsKey(key)) {
                index.put(key, entry);
            }
            p = next;
        }
        return index;
    }

    private byte[] readEntry(int jar, long[] entry) throws IOException {
        ByteBuffer zip = payloads[jar];
        long local = entry[E_LOCAL];
        if (local + ZIP_LOC_SIZE > zip.capacity() || zip.getInt((int) local) != ZIP_LOC_SIG) {
            throw new IOException("damaged local header at " + local);
        }
        long data = local + ZIP_LOC_SIZE + u16(zip, (int) local + 26) + u16(zip, (int) local + 28);
        long compressedSize = entry[E_CSIZE];
        long size = entry[E_SIZE];
        if (data + compressedSize > zip.capacity() || size > Integer.MAX_VALUE - 8) {
            throw new IOException("entry data lies outside the archive");
        }
        byte[] raw = new byte[(int) compressedSize];
        ByteBuffer view = zip.duplicate();
        view.position((int) data);
        view.get(raw);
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

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        if (name.equals("trovalinboot")) {
            // the helper classes resolve their owner through this loader
            return trovalinboot.class;
        }
        String path = name.replace('.', '/').concat(".class");
        for (int j = 0; j < indexes.size(); j++) {
            long[] entry = indexes.get(j).get(path);
            if (entry == null) {
                continue;
            }
            byte[] bytes;
            try {
                bytes = readEntry(j, entry);
            } catch (IOException e) {
                throw new ClassNotFoundException(name, e);
            }
            definePackageOf(name, manifests[j]);
            return defineClass(name, bytes, 0, bytes.length, codeSource);
        }
        throw new ClassNotFoundException(name);
    }

    private void definePackageOf(String className, Manifest manifest) {
        int dot = className.lastIndexOf('.');
        if (dot < 0) {
            return;
        }
        String name = className.substring(0, dot);
        if (getPackage(name) != null) {
            return;
        }
        Attributes main = manifest != null ? manifest.getMainAttributes() : null;
        Attributes own = manifest != null ? manifest.getAttributes(name.replace('.', '/') + "/") : null;
        try {
            definePackage(name,
                    attribute(own, main, Attributes.Name.SPECIFICATION_TITLE),
                    attribute(own, main, Attributes.Name.SPECIFICATION_VERSION),
                    attribute(own, main, Attributes.Name.SPECIFICATION_VENDOR),
                    attribute(own, main, Attributes.Name.IMPLEMENTATION_TITLE),
                    attribute(own, main, Attributes.Name.IMPLEMENTATION_VERSION),
                    attribute(own, main, Attributes.Name.IMPLEMENTATION_VENDOR),
                    null);
        } catch (IllegalArgumentException e) {
            // another thread defined it first
        }
    }

    private static String attribute(Attributes own, Attributes main, Attributes.Name key) {
        String value = own != null ? own.getValue(key) : null;
        return value != null ? value : main != null ? main.getValue(key) : null;
    }

    @Override
    protected URL findResource(String name) {
        for (int j = 0; j < indexes.size(); j++) {
            if (indexes.get(j).containsKey(name)) {
                return resourceUrl(j, name);
            }
        }
        return null;
    }

    @Override
    protected Enumeration<URL> findResources(String name) {
        List<URL> urls = new ArrayList<URL>();
        for (int j = 0; j < indexes.size(); j++) {
            if (indexes.get(j).containsKey(name)) {
                URL url = resourceUrl(j, name);
                if (url != null) {
                    urls.add(url);
                }
            }
        }
        return Collections.enumeration(urls);
    }

    private URL resourceUrl(int jar, String name) {
        try {
            return new URL(PROTOCOL, "", -1, "/" + number + "/" + offsets[jar] + "/" + name, handler);
        } catch (MalformedURLException e) {
            return null;
        }
    }

    // ---------------------------------------------------------------------------------------
    // Resource URLs: trovalin:/<loader>/<section offset>/<entry name>

    private long[] entryOf(String spec, int[] jarOut) {
        int slash = spec.indexOf('/', 1);
        if (slash < 0) {
            return null;
        }
        String offset = spec.substring(1, slash);
        String name = spec.substring(slash + 1);
        for (int j = 0; j < offsets.length; j++) {
            if (Long.toString(offsets[j]).equals(offset)) {
                jarOut[0] = j;
                return indexes.get(j).get(name);
            }
        }
        return null;
    }

    private static trovalinboot loaderOf(URL url, String[] restOut) {
        String spec = url.getFile() + (url.getRef() != null ? "#" + url.getRef() : "");
        int slash = spec.indexOf('/', 1);
        if (!PROTOCOL.equals(url.getProtocol()) || !spec.startsWith("/") || slash < 0) {
            return null;
        }
        int n;
        try {
            n = Integer.parseInt(spec.substring(1, slash));
        } catch (NumberFormatException e) {
            return null;
        }
        synchronized (LOADERS) {
            if (n < 0 || n >= LOADERS.size()) {
                return null;
            }
            restOut[0] = spec.substring(slash);
            return LOADERS.get(n);
        }
    }

    /** Opens a resource URL; called by the generated connection class. */
    public static InputStream openResource(URL url) throws IOException {
        String[] rest = new String[1];
        int[] jar = new int[1];
        trovalinboot loader = loaderOf(url, rest);
        long[] entry = loader != null ? loader.entryOf(rest[0], jar) : null;
        if (entry == null) {
            throw new FileNotFoundException(url.toString());
        }
        return new ByteArrayInputStream(loader.readEntry(jar[0], entry));
    }

    /** The size of a resource, -1 when unknown; called by the generated connection class. */
    public static long resourceLength(URL url) {
        String[] rest = new String[1];
        int[] jar = new int[1];
        trovalinboot loader = loaderOf(url, rest);
        long[] entry = loader != null ? loader.entryOf(rest[0], jar) : null;
        return entry != null ? entry[E_SIZE] : -1;
    }

    // ---------------------------------------------------------------------------------------
    // The generated helpers: a URLStreamHandler whose connections call back into this class.

    private URLStreamHandler defineHelpers() throws IOException {
        String url = "Ljava/net/URL;";
        String[] getUrl = { "M", "java/net/URLConnection", "getURL", "()" + url };
        byte[] connection = assembleClass(CONNECTION_CLASS, "java/net/URLConnection", new Object[][] {
            { 0x0001, "<init>", "(" + url + ")V", 2, 2, new Object[] {
                0x2a, 0x2b, 0xb7, new String[] { "M", "java/net/URLConnection", "<init>", "(" + url + ")V" },
                0xb1 } },
            { 0x0001, "connect", "()V", 0, 1, new Object[] { 0xb1 } },
            { 0x0001, "getInputStream", "()Ljava/io/InputStream;", 1, 1, new Object[] {
                0x2a, 0xb6, getUrl,
                0xb8, new String[] { "M", "trovalinboot", "openResource", "(" + url + ")Ljava/io/InputStream;" },
                0xb0 } },
            { 0x0001, "getContentLengthLong", "()J", 2, 1, new Object[] {
                0x2a, 0xb6, getUrl,
                0xb8, new String[] { "M", "trovalinboot", "resourceLength", "(" + url + ")J" },
                0xad } },
        });
        byte[] handlerClass = assembleClass(HANDLER_CLASS, "java/net/URLStreamHandler", new Object[][] {
            { 0x0001, "<init>", "()V", 1, 1, new Object[] {
                0x2a, 0xb7, new String[] { "M", "java/net/URLStreamHandler", "<init>", "()V" }, 0xb1 } },
            { 0x0004, "openConnection", "(" + url + ")Ljava/net/URLConnection;", 3, 2, new Object[] {
                0xbb, new String[] { "C", CONNECTION_CLASS }, 0x59, 0x2b,
                0xb7, new String[] { "M", CONNECTION_CLASS, "<init>", "(" + url + ")V" },
                0xb0 } },
        });
        defineClass(CONNECTION_CLASS, connection, 0, connection.length);
        Class<?> h = defineClass(HANDLER_CLASS, handlerClass, 0, handlerClass.length);
        try {
            return (URLStreamHandler) h.getDeclaredConstructor().newInstance();
        } catch (ReflectiveOperationException e) {
            throw new IOException("cannot create the resource URL handler", e);
        }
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

        body.writeShort(0x0031); // public, final, super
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
        file.writeShort(52);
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
        pool.writeByte(1);
        pool.writeUTF(s);
        int id = ids.size() + 1;
        ids.put("U" + s, id);
        return id;
    }

    private static int classConstant(Map<String, Integer> ids, DataOutputStream pool, String name) throws IOException {
        int utf8 = utf8Constant(ids, pool, name);
        return addConstant(ids, pool, "C" + name, 7, utf8, -1);
    }

    private static int methodConstant(Map<String, Integer> ids, DataOutputStream pool, String owner, String name,
            String descriptor) throws IOException {
        int owning = classConstant(ids, pool, owner);
        int n = utf8Constant(ids, pool, name);
        int d = utf8Constant(ids, pool, descriptor);
        int nameAndType = addConstant(ids, pool, "N" + name + ":" + descriptor, 12, n, d);
        return addConstant(ids, pool, "M" + owner + "." + name + descriptor, 10, owning, nameAndType);
    }
}
