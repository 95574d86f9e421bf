%dw 2.0
output application/json
---
payload.orders map (order) -> {
  id: order.id,
  total: order.price * order.quantity
}
