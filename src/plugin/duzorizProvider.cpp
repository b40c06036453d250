/*
 * Allocates a new device for each call, returned as a raw pointer.
 */
#include "plugin/duzorizProvider.h"

#include "driver/duzoriz.h"

ZOZSocketDevice* duzorizProvider::create() const
{
    return new duzoriz();
}
