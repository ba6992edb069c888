//! Shapes.
use std::fmt;

/// A circle.
pub struct Circle {
    radius: f64,
}

pub enum Kind {
    Round,
}

pub trait Shape {
    fn area(&self) -> f64;
}

impl Shape for Circle {
    fn area(&self) -> f64 {
        3.14 * self.radius * self.radius
    }
}

fn main() {
    let c = Circle { radius: 2.0 };
    println!("{}", c.area());
}
