// Factory values of the drive objects, by object name: what a drive fresh from the factory
// holds before anybody configured it.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// The raw 32 bits of the object's factory value (a float object's IEEE bits; a one-register
// object uses the low half). Indexed names share one value ("Analog_In[1]_K_Filter" has the
// value of "Analog_In[]_K_Filter"). 0 for an object without a value of its own.
uint32_t objectFactoryValue(std::string_view name);

}  // namespace sim
