import Foundation

// A shape that has an area.
protocol Shape {
    func area() -> Double
}

struct Square: Shape {
    let side: Double

    func area() -> Double {
        return side * side
    }
}

class Canvas {
    var shapes: [Shape] = []
}

enum Kind {
    case round
}

actor Counter {
    var value = 0
}

extension Square {
    static let unit = Square(side: 1)
}

typealias Area = Double

func describe(_ shape: Shape) -> String {
    return "area \(shape.area())"
}
