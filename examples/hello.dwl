%dw 2.0
output application/json
---
{ greeting: "Hello, " ++ "world" }
