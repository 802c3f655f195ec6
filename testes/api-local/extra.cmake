# Os testes da API local sobem o servidor no próprio processo e falam com ele pelo
# cliente de verdade do agente; os certificados de outra CA vêm do apoio dos testes da API.
target_sources(testes_api-local PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/api/certificados.cpp)
target_link_libraries(testes_api-local PRIVATE api_local)
