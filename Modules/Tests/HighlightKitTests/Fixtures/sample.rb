# Shapes.
require "json"

module Geometry
  class Circle
    def initialize(radius)
      @radius = radius
    end

    def self.unit
      new(1)
    end

    def area
      3.14 * @radius**2
    end
  end
end

def describe(shape)
  puts "area #{shape.area}", :ok, nil
end
