package com.example.hello;

import org.apache.commons.lang3.StringUtils;

/** Greets the people named on the command line, or the world. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        String who = args.length == 0 ? "world" : String.join(" ", args);
        System.out.println("Hello, " + StringUtils.capitalize(who) + "!");
    }
}
