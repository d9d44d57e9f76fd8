
ю├ои∙ О:web"listening on :8080