#pragma once

namespace host {

// Results that the emulated host services give back; tests set them.
struct Behaviour {
    bool batchCheckResult = false;
    bool initSettingResult = true;
};

Behaviour behaviour();
void setBehaviour(const Behaviour& behaviour);

}  // namespace host
