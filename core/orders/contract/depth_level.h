#pragma once

// One level of an order-book frame; a quantity of 0 removes the price.
struct DepthLevel {
    double price = 0;
    double qty = 0;

    bool operator==(const DepthLevel &other) const = default;
};
