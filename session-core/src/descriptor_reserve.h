#pragma once

namespace lumora::core {

// The descriptors that accepting leaves to the files the connections send. Once the lower
// half of those free at start is taken no connection is accepted until some are free again,
// so that each connection can open the file it asks for: otherwise every request fails for
// want of a descriptor, each failure with its error line.
class DescriptorReserve {
 public:
  // Counted from the soft limit and the descriptors open now, `open` among them: the
  // program's own, which stay open. At least one free descriptor is left to a connection.
  explicit DescriptorReserve(int open);

  // Whether a connection accepted as `descriptor` took one of the reserve. Descriptors are
  // handed out lowest first, so every one below it is in use.
  bool taken_by(int descriptor) const { return descriptor >= first_reserved_; }
  // Whether the lowest free descriptor is one of the reserve; `open` is any open descriptor,
  // which is copied to find out.
  bool reached(int open) const;
  // The soft limit counted from, 0 for none.
  long limit() const { return limit_; }

 private:
  long limit_ = 0;
  int first_reserved_;
};

}  // namespace lumora::core
