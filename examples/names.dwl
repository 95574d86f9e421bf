%dw 2.0
output application/python
---
(payload filter (sizeOf($) > 3)) map upper($)
