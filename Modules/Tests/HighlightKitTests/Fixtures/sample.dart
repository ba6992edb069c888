// Shapes.
import 'dart:math';

enum Color { red, green }

mixin Named {
  String get name => 'shape';
}

class Circle with Named {
  final double radius;

  Circle(this.radius);

  double area() {
    return pi * radius * radius;
  }
}

extension Describe on Circle {
  String describe() => 'circle';
}

typedef Mapper = int Function(int);

void main() {
  print(Circle(2).area());
}
