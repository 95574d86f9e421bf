%dw 2.0
output application/json indent=2
---
{
  byCity: payload groupBy $.city mapObject (people, city) -> {(city): people.name},
  adults: (payload filter ($.age >= 18)) map upper($.name),
  totalAge: payload reduce (person, sum = 0) -> sum + person.age,
  oldest: (payload orderBy -$.age)[0].name
}
