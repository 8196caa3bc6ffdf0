#include "shell/start/shipped_services.h"

namespace solvenby::shell {

OutsideServices shipped_services() {
  OutsideServices s;
  // Each base is joined to its service's request paths (price_feed.h);
  // the requests go over HTTPS and trust the system's roots.
  s.prices.spot = {"Coinbase", "https://api.coinbase.com"};
  s.prices.ticker = {"Kraken", "https://api.kraken.com"};
  s.prices.last_price = {"Bitstamp", "https://www.bitstamp.net"};
  s.prices.array_ticker = {"Bitfinex", "https://api-pub.bitfinex.com"};
  s.prices.order_book = {"KuCoin", "https://api.kucoin.com"};
  return s;
}

}  // namespace solvenby::shell
