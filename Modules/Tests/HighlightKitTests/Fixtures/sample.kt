package demo

import kotlin.math.max

// A shape.
interface Shape {
    fun area(): Double
}

enum class Color { RED, GREEN }

class Square(val side: Double) : Shape {
    override fun area(): Double = side * side

    companion object {
        fun unit() = Square(1.0)
    }
}

object Registry {
    val names = listOf("a", "b")
}

fun main() {
    println("max ${max(1, 2)}")
}

typealias Names = List<String>
