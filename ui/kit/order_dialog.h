#pragma once

#include "ui/kit/dialog_loading.h"

// The loading box shown while an order is sent to an exchange.
class OrderDialog : public DialogLoading {
    Q_OBJECT
public:
    explicit OrderDialog(QWidget *parent = nullptr);
};
