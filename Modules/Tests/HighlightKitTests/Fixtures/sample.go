package main

import "fmt"

// Shape has an area.
type Shape interface {
	Area() float64
}

type Rect struct {
	W, H float64
}

type Celsius float64

func (r Rect) Area() float64 {
	return r.W * r.H
}

func main() {
	fmt.Println("area:", Rect{2, 3}.Area(), true)
}
