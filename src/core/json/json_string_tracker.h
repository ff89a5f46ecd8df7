#pragma once
// Walks a JSON text byte by byte and tells which bytes stand outside string literals,
// where brackets and commas are structure; escapes inside strings are followed.

class JsonStringTracker {
 public:
  // True when `c` is structure: outside a string and not a quote opening or closing one.
  bool structural(char c) {
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      return false;
    }
    if (c == '"') {
      inString_ = true;
      return false;
    }
    return true;
  }
  // A text that ends here would leave a string open.
  bool inString() const { return inString_; }

 private:
  bool inString_ = false;
  bool escaped_ = false;
};
