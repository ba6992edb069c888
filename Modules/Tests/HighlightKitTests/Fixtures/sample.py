"""Shapes."""
import math


class Circle:
    """A circle."""

    def __init__(self, radius):
        self.radius = radius

    def area(self):
        def square(x):
            return x * x
        return math.pi * square(self.radius)


def describe(shape):
    print(f"area {shape.area()}", True, None, 42)
