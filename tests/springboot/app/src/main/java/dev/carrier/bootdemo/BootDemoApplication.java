package dev.carrier.bootdemo;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;

import org.springframework.beans.factory.annotation.Value;
import org.springframework.boot.CommandLineRunner;
import org.springframework.boot.ExitCodeGenerator;
import org.springframework.boot.SpringApplication;
import org.springframework.boot.autoconfigure.SpringBootApplication;
import org.springframework.context.ApplicationContext;
import org.springframework.core.env.Environment;
import org.springframework.core.io.Resource;
import org.springframework.core.io.support.PathMatchingResourcePatternResolver;

/**
 * A command-line application: a runner reports what Spring gave it (its name, profiles, properties,
 * the beans found by scanning, resources of its own jar), and the exit status comes from an exit
 * code generator.
 */
@SpringBootApplication
public class BootDemoApplication implements CommandLineRunner, ExitCodeGenerator {

    private final Environment environment;
    private final List<Greeter> greeters;
    private int exitCode;

    @Value("${demo.greeting}")
    private String greeting;

    public BootDemoApplication(Environment environment, List<Greeter> greeters) {
        this.environment = environment;
        this.greeters = greeters;
    }

    public static void main(String[] args) {
        ApplicationContext context = SpringApplication.run(BootDemoApplication.class, args);
        System.exit(SpringApplication.exit(context));
    }

    @Override
    public void run(String... args) throws IOException {
        System.out.println("name: " + environment.getProperty("spring.application.name"));
        System.out.println("profiles: " + Arrays.toString(environment.getActiveProfiles()));
        System.out.println("volume: " + environment.getProperty("demo.volume"));
        for (Greeter greeter : greeters) System.out.println(greeter.greet(greeting));
        try (InputStream in = BootDemoApplication.class.getResourceAsStream("/notes.txt")) {
            System.out.print("notes: " + new String(in.readAllBytes(), StandardCharsets.UTF_8));
        }
        // What Spring's own resolver finds by pattern, in the application's classes and in its libraries.
        PathMatchingResourcePatternResolver resolver = new PathMatchingResourcePatternResolver();
        Resource[] own = resolver.getResources("classpath*:dev/carrier/bootdemo/*.class");
        System.out.println("classes found by pattern: " + own.length);
        Resource[] imports = resolver.getResources(
                "classpath*:META-INF/spring/org.springframework.boot.autoconfigure.AutoConfiguration.imports");
        System.out.println("auto-configuration lists: " + imports.length);
        System.out.println("arguments: " + String.join(" ", args));
        for (String arg : args) {
            if (arg.startsWith("exit=")) exitCode = Integer.parseInt(arg.substring(5));
            if (arg.equals("throw")) throw new IllegalStateException("asked to fail");
        }
        System.err.println("runner done");
    }

    @Override
    public int getExitCode() {
        return exitCode;
    }
}
