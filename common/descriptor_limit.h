#pragma once

namespace lumora {

// Raises the soft limit on open descriptors to the hard limit, as servers that hold many
// connections do; where that fails the limit stays as it was. Processes started before
// the call keep the limit the program was given.
void raise_descriptor_limit();

}  // namespace lumora
