package demo;

import java.util.List;

/** A greeter. */
public class Greeter implements Runnable {
    private final String name = "x";

    public Greeter(String name) {
        this.name = name;
    }

    @Override
    public void run() {
        System.out.println("hi " + name + 42);
    }
}

interface Named {
    String name();
    int LIMIT = 3;
}

enum Kind { A, B }

record Pair(int a, int b) {}
