#include "host/ZOZController.h"

ZOZController::~ZOZController() = default;
