
e
2
$5b1d0a6e-4c1f-4c43-9a55-0e3c2f4d6a10
local-rack*appJ(
ю├ои∙ О:web"listening on :8080
e
2
$5b1d0a6e-4c1f-4c43-9a55-0e3c2f4d6a10
local-rack*appJ(
ю├ои∙ О:web"listening on :8080