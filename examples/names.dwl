%dw 2.0
output application/python
fun shout(s) = s ++ "!"
---
do {
  var first = payload[0]
  ---
  using (last = payload[-1]) {
    first: shout(first),
    last: last,
    others: payload -- [first, last],
    short: payload[?($ == "grace")]
  }
}
