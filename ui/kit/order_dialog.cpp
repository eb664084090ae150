#include "ui/kit/order_dialog.h"

OrderDialog::OrderDialog(QWidget *parent)
    : DialogLoading(QStringLiteral("order_execution"), QStringLiteral("sending_order_to_exchange"), parent)
{
}
