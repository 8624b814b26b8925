package com.example.app;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

import com.example.greeting.Greeter;
import org.apache.commons.lang3.StringUtils;
import org.apache.commons.text.WordUtils;

public final class Main {
    private Main() {}

    public static void main(String[] args) {
        System.out.println(Greeter.greet(WordUtils.capitalize("maven users")));
        System.out.println("reversed: " + StringUtils.reverse("carrier"));
        System.out.println("mode: " + System.getProperty("sample.mode"));
        System.out.println("args: " + String.join("|", args));
        // The jars of the class path by file name, in order.
        List<String> jars = new ArrayList<>();
        for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
            if (entry.endsWith(".jar")) jars.add(new File(entry).getName());
        }
        System.out.println("jars: " + String.join(" ", jars));
    }
}
