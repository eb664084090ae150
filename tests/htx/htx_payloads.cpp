// The captured-payload reader of the exchange tests, built into this
// executable with its own data folder.
#include "exchange/exchange_payloads.cpp"
