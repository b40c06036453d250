/*
 * Builds a new one-element list on each call, with a provider the caller then shares ownership of.
 */
#include "plugin/get_providers.h"

#include <utility>

#include "plugin/duzorizProvider.h"

std::vector<std::shared_ptr<Provider>> get_providers()
{
    std::vector<std::shared_ptr<Provider>> providers;
    std::shared_ptr<Provider> provider = std::make_shared<duzorizProvider>();
    providers.push_back(std::move(provider));
    return providers;
}
