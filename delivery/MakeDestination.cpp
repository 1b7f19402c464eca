/*
 * Builds the Destination that a PushSettings variant holds, by visiting it with Maker, which has
 * one overload per alternative.
 */
#include "delivery/MakeDestination.h"

#include "delivery/ErpnextDestination.h"
#include "delivery/FolderDestination.h"
#include "delivery/WebhookDestination.h"

namespace kelo::delivery {

namespace {

// std::visit needs an overload for each alternative, so a settings kind added without a matching
// operator() fails to compile.
struct Maker {
    std::unique_ptr<Destination> operator()(const WebhookSettings& s) const {
        return std::make_unique<WebhookDestination>(s);
    }
    std::unique_ptr<Destination> operator()(const ErpnextSettings& s) const {
        return std::make_unique<ErpnextDestination>(s);
    }
    std::unique_ptr<Destination> operator()(const FolderSettings& s) const {
        return std::make_unique<FolderDestination>(s);
    }
};

}  // namespace

std::unique_ptr<Destination> MakeDestination(const PushSettings& settings) {
    return std::visit(Maker{}, settings);
}

}  // namespace kelo::delivery
