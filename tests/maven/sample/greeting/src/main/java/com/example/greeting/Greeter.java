package com.example.greeting;

public final class Greeter {
    private Greeter() {}

    public static String greet(String who) {
        return "Hello, " + who + "!";
    }
}
