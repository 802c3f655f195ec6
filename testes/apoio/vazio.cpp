// Mantém a biblioteca de apoio com ao menos uma fonte.
