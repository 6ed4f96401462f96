#pragma once

namespace lumora::core {

// The descriptors that accepting leaves to the files the connections send. Once half of
// them are in use no connection is accepted until some are free again, so that each
// connection can open the file it asks for: otherwise every request fails for want of a
// descriptor, each failure with its error line.
class DescriptorReserve {
 public:
  // The upper half of the soft limit as it is now.
  DescriptorReserve();

  // Whether a connection accepted as `descriptor` took one of the reserve. Descriptors are
  // handed out lowest first, so every one below it is in use.
  bool taken_by(int descriptor) const { return descriptor >= first_reserved_; }
  // Whether the lowest free descriptor is one of the reserve; `open` is any open descriptor,
  // which is copied to find out.
  bool reached(int open) const;

 private:
  int first_reserved_;
};

}  // namespace lumora::core
