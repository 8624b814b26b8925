package dev.carrier.bootdemo;

import org.springframework.stereotype.Component;

/** Found by component scanning, not named anywhere. */
@Component
public class Greeter {
    public String greet(String greeting) {
        return greeting + " from " + getClass().getSimpleName();
    }
}
