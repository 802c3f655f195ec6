// Mantém a biblioteca do protocolo com ao menos uma fonte.
