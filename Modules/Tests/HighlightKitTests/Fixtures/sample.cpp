/*
 * A short C++ source that the line highlighting tests load as text, with several kinds of
 * declaration and a method defined outside its class.
 */
#include <string>

namespace demo {

// Greets people.
class Greeter {
 public:
  explicit Greeter(std::string name);
  std::string greet() const;
  int count() const { return count_; }

 private:
  int count_ = 0;
};

struct Options {
  bool verbose = false;
};

enum class Mode { fast, slow };

using Name = std::string;

std::string Greeter::greet() const {
  return "hello " + std::to_string(42);
}

}  // namespace demo

int run(int argc);
