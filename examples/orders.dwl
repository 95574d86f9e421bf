%dw 2.0
output application/json indent=2
fun total(order) = order.price * order.quantity
var big = 5
---
{
  first: payload.orders[0].id,
  firstTotal: total(payload.orders[0]),
  ids: payload.orders.*id,
  expensive: payload.orders[?($.price > big)].id,
  label: "first order: $(payload.orders[0].id)",
  ranked: payload.orders[-1 to 0].id
}
